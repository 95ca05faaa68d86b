// The outside links offered under "Learn more", in the Help menu and the About dialog.
export interface OutsideLink {
  title: string;
  address: string;
  text: string;
}

export const outside_links: readonly OutsideLink[] = [
  {
    title: 'Timelines of the biblical period',
    address: 'https://orvelletamsel.org/timelines/',
    text: 'Kings, prophets, empires and the events of Scripture on one time line.',
  },
];
