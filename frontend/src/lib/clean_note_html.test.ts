// @vitest-environment jsdom
import { describe, expect, test } from 'vitest';
import { clean_note_html } from './clean_note_html';

const png = 'data:image/png;base64,iVBORw0KGgo=';

describe('clean_note_html', () => {
  // Each row: what arrives (stored, pasted or typed in source view) and exactly what is kept.
  const cases: [string, string, string][] = [
    ['script', '<p>a<script>alert(1)</script>b</p>', '<p>ab</p>'],
    ['event attributes', '<p onclick="alert(1)">x<img src="' + png + '" onerror="alert(1)"></p>', `<p>x<img src="${png}"></p>`],
    ['javascript: link', '<a href="javascript:alert(1)">x</a>', '<a>x</a>'],
    ['upper-case javascript: link', '<a href="JaVaScRiPt:alert(1)">x</a>', '<a>x</a>'],
    ['ftp link loses its address', '<a href="ftp://host/file">f</a>', '<a>f</a>'],
    ['web, mail, passage and Strong’s links stay', '<a href="HTTPS://x.org/">w</a><a href="mailto:a@b.c">m</a><a href="tamsel:John%203%3A16">j</a><a href="strong:H7225">s</a>',
      '<a href="HTTPS://x.org/">w</a><a href="mailto:a@b.c">m</a><a href="tamsel:John%203%3A16">j</a><a href="strong:H7225">s</a>'],
    ['CSS expression and url()', '<p style="width: expression(alert(1)); color: expression(alert(1)); background-image: url(javascript:alert(1)); color: red">x</p>', '<p style="color: red">x</p>'],
    ['data: SVG picture', '<img src="data:image/svg+xml;base64,PHN2Zz48L3N2Zz4=">', ''],
    ['http picture', '<img src="http://example.org/a.png" alt="a">', ''],
    ['picture with bytes after the Base64', `<img src="${png}&quot;onload=&quot;x">`, ''],
    ['PNG, JPEG and WebP pictures stay', `<img src="${png}" alt="p" width="240">`, `<img src="${png}" alt="p" width="240">`],
    ['frames and objects', '<iframe src="javascript:alert(1)"></iframe><object data="x"></object><embed src="file:///etc/passwd">', ''],
    ['web video becomes a link', '<iframe src="https://video.example/v/1"></iframe>', '<a href="https://video.example/v/1">Video: https://video.example/v/1</a>'],
    ['video source inside', '<video><source src="HTTP://v.example/a.mp4"></video>', '<a href="HTTP://v.example/a.mp4">Video: HTTP://v.example/a.mp4</a>'],
    ['bold and italic style become elements', '<span style="font-weight: 700; font-style: italic; font-variant: small-caps">x</span>', '<span><em><strong>x</strong></em></span>'],
    ['underline, strike, super and sub', '<span style="text-decoration: underline line-through">a</span><span style="vertical-align: super">b</span><span style="vertical-align:sub">c</span>',
      '<span><s><u>a</u></s></span><span><sup>b</sup></span><span><sub>c</sub></span>'],
    ['weight under 600 is not bold', '<span style="font-weight: 500">x</span>', '<span>x</span>'],
    ['line height and indent', '<p style="line-height: 1.5; margin-left: 48px">a</p><p style="line-height: 1.25; margin-left: 30px">b</p>', '<p style="line-height: 1.5; margin-left: 48px">a</p><p>b</p>'],
    ['colours, sizes, alignment', '<p style="color: #1a2b3c; background-color: rgba(1, 2, 3, 0.5); font-size: 14pt; text-align: justify; font-size: 100px">x</p>',
      '<p style="color: #1a2b3c; background-color: rgba(1, 2, 3, 0.5); font-size: 14pt; text-align: justify">x</p>'],
    ['allowed and other fonts', '<span style="font-family: &quot;Noto Sans Hebrew&quot;">a</span><span style="font-family: Comic Sans">b</span>', '<span style="font-family: &quot;Noto Sans Hebrew&quot;">a</span><span>b</span>'],
    ['direction', '<p dir="rtl">a</p><p dir="sideways">b</p>', '<p dir="rtl">a</p><p>b</p>'],
    ['check boxes only', '<label><input type="checkbox" checked=""></label><input type="text" value="x"><input type="image" src="' + png + '">', '<label><input type="checkbox" checked=""></label>'],
    ['task list attributes stay, other data and ARIA go', '<ul data-type="taskList" data-x="1" aria-label="y"><li data-checked="true">t</li></ul>', '<ul data-type="taskList"><li data-checked="true">t</li></ul>'],
    ['tables', '<table><tbody><tr><td colspan="2" rowspan="1" colwidth="120">c</td></tr></tbody></table>', '<table><tbody><tr><td colspan="2" rowspan="1" colwidth="120">c</td></tr></tbody></table>'],
    ['forms, styles and links elements', '<form action="x"><button>b</button></form><style>p{}</style><link rel="stylesheet" href="x">t', 'bt'],
    ['SVG with script', '<svg><script>alert(1)</script><a href="javascript:1">x</a></svg>', ''],
    ['benign text', '<h2>Title</h2><blockquote><p>In the <mark>beginning</mark></p></blockquote><hr>', '<h2>Title</h2><blockquote><p>In the <mark>beginning</mark></p></blockquote><hr>'],
  ];

  test.each(cases)('%s', (_name, input, output) => {
    expect(clean_note_html(input)).toBe(output);
  });

  test('a cleaned note comes back unchanged', () => {
    for (const [, , output] of cases) expect(clean_note_html(output)).toBe(output);
  });
});
