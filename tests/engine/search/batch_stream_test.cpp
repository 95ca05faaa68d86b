#include "engine/search/batch_stream.h"

#include <gtest/gtest.h>

namespace tamsel::testing {
namespace {

// The numbers 0 .. count-1, on a stream of their own.
BatchStream<int>::Produce numbers(int count) {
    return [count](auto const& emit) -> Result<void> {
        for (int number = 0; number < count; ++number)
            if (!emit(number))
                break;
        return {};
    };
}

Result<std::vector<int>> take_all(BatchStream<int>& stream) {
    std::vector<int> all;
    while (true) {
        auto batch = TRY(stream.next());
        if (batch.empty())
            return all;
        all.insert(all.end(), batch.begin(), batch.end());
    }
}

TEST(BatchStream, ACarriedOnStreamKeepsTheOrderAndEndsWithTheFirstFailure) {
    BatchStream<int> source(numbers(1000));
    BatchStream<int> doubled(carry_on(source, [](int& number) -> Result<void> {
        number *= 2;
        return {};
    }));
    auto all = take_all(doubled);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 1000u);
    for (int index = 0; index < 1000; ++index)
        EXPECT_EQ((*all)[index], 2 * index);

    // A failure of the work ends the stream after the items before it.
    BatchStream<int> failing_source(numbers(1000));
    BatchStream<int> failing(carry_on(failing_source, [](int& number) -> Result<void> {
        if (number == 700)
            return failure("bad item");
        return {};
    }));
    std::size_t taken = 0;
    while (true) {
        auto batch = failing.next();
        if (!batch) {
            EXPECT_EQ(batch.error().render(), "bad item");
            break;
        }
        ASSERT_FALSE(batch->empty()) << "the stream ended without its failure";
        taken += batch->size();
    }
    EXPECT_EQ(taken, 700u);
}

TEST(BatchStream, DroppingTheTakerEarlyStopsBothProducers) {
    // Far more items than the streams hold waiting: both producers are blocked when the taker
    // goes, and must still end (the test hangs otherwise).
    BatchStream<int> source(numbers(1'000'000));
    {
        BatchStream<int> carried(carry_on(source, [](int&) -> Result<void> { return {}; }));
        auto first = carried.next();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->front(), 0);
    }
}

}  // namespace
}  // namespace tamsel::testing
