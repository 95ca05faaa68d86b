/*
 * Names the current thread, and runs a function on a fresh thread with a chosen stack size.
 * run_on_thread_with_stack passes the function by raw pointer; run_work takes ownership, calls it
 * and deletes it before the join returns.
 */
#include "platform/threads.h"

#include <pthread.h>
#include <memory>
#include <string>

namespace tamsel::platform {

// Linux refuses names of more than 15 bytes (plus the terminating zero).
constexpr std::size_t max_thread_name_bytes = 15;

void set_current_thread_name(std::string_view name) {
    // Copied because the view need not end in a zero, which the C call needs.
    std::string text(name.substr(0, max_thread_name_bytes));
    ::pthread_setname_np(::pthread_self(), text.c_str());
}

namespace {

void* run_work(void* argument) {
    std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(argument));
    (*work)();
    return nullptr;
}

}  // namespace

Result<void> run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> work) {
    pthread_attr_t attributes;
    if (int error = ::pthread_attr_init(&attributes); error != 0)
        return failure(os_error(error));
    int error = ::pthread_attr_setstacksize(&attributes, stack_bytes);
    // On the heap, and held here until the thread has started, so a failed start still frees it.
    auto owned = std::make_unique<std::function<void()>>(std::move(work));
    pthread_t thread;
    if (error == 0)
        error = ::pthread_create(&thread, &attributes, run_work, owned.get());
    ::pthread_attr_destroy(&attributes);
    if (error != 0)
        return failure(os_error(error));
    // The thread owns the work from here on.
    owned.release();
    ::pthread_join(thread, nullptr);
    return {};
}

}  // namespace tamsel::platform
