// WebDriver's key codes of the keys the tests press.
export const Key = {
  CONTROL: '\uE009',
  SHIFT: '\uE008',
  ALT: '\uE00A',
  ENTER: '\uE007',
  ESCAPE: '\uE00C',
  ARROW_LEFT: '\uE012',
  ARROW_RIGHT: '\uE014',
};
