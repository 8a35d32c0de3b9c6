'use strict';
// The page's timecode arithmetic under Node's test runner. Local-time cases run in child
// processes with TZ set (timecode-local.cases.js), since a process reads its zone once.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const TC = require('../../ui/timecode.js');

const NTSC30 = '30000/1001';
const NTSC60 = '60000/1001';
const FILM = '24000/1001';

const SKIPPED = 'That frame number is skipped in drop-frame timecode.';
const DROP_RATE = 'Drop-frame requires 29.97 or 59.94 fps.';
const SHAPE = 'Use HH:MM:SS:FF for timecode.';
const RATE = 'Unsupported frame rate.';
const NO_TC = 'No source timecode. Choose another source.';
const NO_STAMP = 'No creation timestamp available.';
const BAD_STAMP = 'Invalid source timestamp.';
const outOfRange = (r) => `Invalid timecode for ${r} fps.`;

const throwsMessage = (fn, message) =>
  assert.throws(fn, (e) => e instanceof Error && e.message === message, message);

const timing = (over) => ({
  source: 'embedded', start: '01:00:00:00', mode: 'auto', offset: '00:00:00:00',
  direction: 'add', timezone: 'utc', ...over,
});

describe('rate', () => {
  const accepted = [
    [NTSC30, 30000 / 1001, 30, 2],
    [NTSC60, 60000 / 1001, 60, 4],
    [FILM, 24000 / 1001, 24, 0],
    ['25', 25, 25, 0],
    ['120/1', 120, 120, 0],
    ['1/1', 1, 1, 0],
    ['25/2', 12.5, 13, 0],
    ['29.97', 29.97, 30, 2],
    ['30000/1001/7', 30000 / 1001, 30, 2],
    [25, 25, 25, 0],
  ];
  for (const [value, fps, nominal, df] of accepted) {
    it(`${value} gives ${nominal} frames a second, ${df} dropped a minute`, () => {
      assert.deepEqual(TC.rate(value), { fps, nominal, df });
    });
  }

  it('refuses rates outside 1 to 120 and texts that are not rates', () => {
    for (const value of ['121/1', '0/1', '25/0', '', '/1', '0.99', 'abc', '25/x', '-25', ' 25', '1e2', null, undefined]) {
      throwsMessage(() => TC.rate(value), RATE);
    }
  });
});

describe('parse and format', () => {
  // text, rate, frame count; each row is read and written back in the same counting.
  const labels = [
    ['00:00:00;00', NTSC30, 0],
    ['00:00:59;29', NTSC30, 1799],
    ['00:01:00;02', NTSC30, 1800],
    ['00:09:59;29', NTSC30, 17981],
    ['00:10:00;00', NTSC30, 17982],
    ['00:10:00;01', NTSC30, 17983],
    ['00:11:00;02', NTSC30, 19782],
    ['01:00:00;00', NTSC30, 107892],
    ['01:00:03;18', NTSC30, 108000],
    ['23:59:59;29', NTSC30, 2589407],
    ['00:00:59;59', NTSC60, 3599],
    ['00:01:00;04', NTSC60, 3600],
    ['00:10:00;00', NTSC60, 35964],
    ['23:59:59;59', NTSC60, 5178815],
    ['00:59:56:12', NTSC30, 107892],
    ['01:00:00:00', NTSC30, 108000],
    ['23:59:59:23', FILM, 24 * 86400 - 1],
    ['23:59:59:24', '25/1', 25 * 86400 - 1],
    ['00:00:01:00', '120', 120],
  ];
  for (const [text, value, frames] of labels) {
    it(`${text} at ${value} is frame ${frames}`, () => {
      const drop = text.includes(';');
      assert.equal(TC.parse(text, value), frames);
      assert.equal(TC.format(frames, value, drop), text);
    });
  }

  it('refuses the skipped drop-frame labels outside every tenth minute', () => {
    for (const [text, value] of [
      ['00:01:00;00', NTSC30], ['00:01:00;01', NTSC30], ['23:59:00;01', NTSC30],
      ['00:01:00;03', NTSC60], ['00:09:00;00', NTSC60],
    ]) throwsMessage(() => TC.parse(text, value), SKIPPED);
    for (const text of ['00:00:00;00', '00:10:00;00', '00:20:00;01', '00:50:00;00', '23:50:00;00', '00:01:01;00']) {
      assert.doesNotThrow(() => TC.parse(text, NTSC30), text);
    }
  });

  it('writes every frame of a drop-frame day as a label that reads back to the same frame', () => {
    for (const [value, df] of [[NTSC30, 2], [NTSC60, 4]]) {
      const { nominal } = TC.rate(value);
      const day = nominal * 86400 - 1296 * df;
      for (let n = 0; n < day; n++) {
        const text = TC.format(n, value, true);
        if (TC.parse(text, value) !== n) assert.fail(`${value}: frame ${n} written as ${text}`);
      }
    }
  });

  it('counts by the drop flag, not by the separator, when the flag is given', () => {
    assert.equal(TC.parse('00:01:00:02', NTSC30, true), 1800);
    assert.equal(TC.parse('00:01:00;02', NTSC30, false), 1802);
    assert.equal(TC.parse('00:01:00;00', NTSC30, false), 1800);
    assert.equal(TC.format(1800, NTSC30), '00:01:00:00');
  });

  it('wraps a day both ways', () => {
    const cases = [
      [2589408, NTSC30, true, '00:00:00;00'],
      [-1, NTSC30, true, '23:59:59;29'],
      [-2589409, NTSC30, true, '23:59:59;29'],
      [2 * 2589408 + 1800, NTSC30, true, '00:01:00;02'],
      [5178816, NTSC60, true, '00:00:00;00'],
      [-5, NTSC60, true, '23:59:59;55'],
      [-1, '25/1', false, '23:59:59:24'],
      [2160000, '25/1', false, '00:00:00:00'],
      [-2160000 - 25, '25/1', false, '23:59:59:00'],
      [-1, NTSC30, false, '23:59:59:29'],
    ];
    for (const [frames, value, drop, text] of cases) {
      assert.equal(TC.format(frames, value, drop), text, `${frames} at ${value}`);
    }
  });

  it('rounds a fractional frame count half up', () => {
    assert.equal(TC.format(0.5, '25'), '00:00:00:01');
    assert.equal(TC.format(0.49, '25'), '00:00:00:00');
    assert.equal(TC.format(-0.5, '25'), '00:00:00:00');
    assert.equal(TC.format(-0.51, '25'), '23:59:59:24');
  });

  it('refuses texts that are not two digits per field, and values out of range for the rate', () => {
    const cases = [
      ['1:00:00:00', '25', SHAPE],
      [' 00:00:00:00', '25', SHAPE],
      ['00:00:00:00 ', '25', SHAPE],
      ['00:00:00:00\n', '25', SHAPE],
      ['00:00:00.00', '25', SHAPE],
      ['00;00;00;00', '25', SHAPE],
      ['00:00:00:000', '25', SHAPE],
      ['０0:00:00:00', '25', SHAPE],
      ['', '25', SHAPE],
      [null, '25', SHAPE],
      ['24:00:00:00', '25', outOfRange('25.000')],
      ['00:60:00:00', '25', outOfRange('25.000')],
      ['00:00:60:00', '25', outOfRange('25.000')],
      ['00:00:00:25', '25', outOfRange('25.000')],
      ['00:00:00:24', FILM, outOfRange('23.976')],
      ['00:00:00:30', NTSC30, outOfRange('29.970')],
      ['00:00:00;60', NTSC60, outOfRange('59.940')],
      ['00:00:00:13', '25/2', outOfRange('12.500')],
      ['00:00:00;00', '25/1', DROP_RATE],
    ];
    for (const [text, value, message] of cases) throwsMessage(() => TC.parse(text, value), message);
    throwsMessage(() => TC.format(0, '25/1', true), DROP_RATE);
    throwsMessage(() => TC.format(0, FILM, true), DROP_RATE);
  });

  it('reports the first failure: rate, then the text, then its range, then drop-frame rules', () => {
    throwsMessage(() => TC.parse('garbage', '0/1'), RATE);
    throwsMessage(() => TC.format(0, '0/1', true), RATE);
    throwsMessage(() => TC.parse('99:00:00;00', '25'), outOfRange('25.000'));
    throwsMessage(() => TC.parse('00:01:00;00', '25'), DROP_RATE);
    throwsMessage(() => TC.parse('00:01:00;99', NTSC30), outOfRange('29.970'));
  });
});

describe('preview', () => {
  const sample = { created: '2026-10-08T15:42:16Z', modified: '2026-10-08T15:43:02Z' };
  // [what, clip, timing, expected text]
  const examples = [
    ['embedded drop-frame, matched', { rate: NTSC30, timecode: '09:42:18;20' }, {}, '09:42:18;20'],
    ['embedded drop-frame as non-drop', { rate: NTSC30, timecode: '09:42:18;20' }, { mode: 'non-drop' }, '09:41:43:22'],
    ['embedded non-drop as drop-frame', { rate: NTSC30, timecode: '01:00:00:00' }, { mode: 'drop' }, '01:00:03;18'],
    ['embedded non-drop, matched', { rate: FILM, timecode: '09:42:16:08' }, {}, '09:42:16:08'],
    ['embedded plus one frame', { rate: NTSC30, timecode: '00:59:59;29' }, { offset: '00:00:00:01' }, '01:00:00;00'],
    ['embedded plus 1800 elapsed frames', { rate: NTSC30, timecode: '00:59:59;29' }, { offset: '00:01:00:00' }, '01:00:59;29'],
    ['an offset written with ";" is elapsed frames', { rate: NTSC30, timecode: '00:00:00;00' }, { offset: '00:01:00;00' }, '00:01:00;02'],
    ['an offset of 29 frames at 29.97', { rate: NTSC30, timecode: '00:00:00;00' }, { offset: '00:00:00:29' }, '00:00:00;29'],
    ['an empty offset', { rate: '25', timecode: '10:00:00:00' }, { offset: '' }, '10:00:00:00'],
    ['a missing offset', { rate: '25', timecode: '10:00:00:00' }, { offset: undefined }, '10:00:00:00'],
    ['an unknown direction adds', { rate: '25', timecode: '10:00:00:00' }, { offset: '00:00:01:00', direction: 'sideways' }, '10:00:01:00'],
    ['creation, auto at 23.976', { rate: FILM, ...sample }, { source: 'creation' }, '15:42:16:00'],
    ['creation, drop at 29.97', { rate: NTSC30, ...sample }, { source: 'creation', mode: 'drop' }, '15:42:16;02'],
    ['modification less 63 s at 29.97', { rate: NTSC30, ...sample, duration: 63 }, { source: 'modification' }, '15:41:59:00'],
    ['modification less 46 s at 23.976', { rate: FILM, ...sample, duration: 46 }, { source: 'modification' }, '15:42:16:00'],
    ['creation at +02:00, auto at 29.97', { rate: NTSC30, created: '2026-10-08T15:42:16.250+02:00' }, { source: 'creation' }, '13:42:16:07'],
    ['creation at +02:00, drop at 29.97', { rate: NTSC30, created: '2026-10-08T15:42:16.250+02:00' }, { source: 'creation', mode: 'drop' }, '13:42:16;09'],
    ['creation at +02:00, auto at 23.976', { rate: FILM, created: '2026-10-08T15:42:16.250+02:00' }, { source: 'creation' }, '13:42:16:05'],
    ['modification at +02:00 less 35.5 s', { rate: NTSC30, modified: '2026-10-08T15:43:02.900+02:00', duration: 35.5 }, { source: 'modification' }, '13:42:27:11'],
    ['a negative offset from UTC', { rate: '25', created: '2026-10-08T22:30:00-03:30' }, { source: 'creation' }, '02:00:00:00'],
    ['a one-digit fraction is tenths', { rate: NTSC30, created: '2026-10-08T15:42:16.5Z' }, { source: 'creation' }, '15:42:16:14'],
    ['fraction digits past the millisecond are dropped', { rate: NTSC30, created: '2026-10-08T15:42:16.0339999Z' }, { source: 'creation' }, '15:42:16:00'],
    ['a modified instant cut toward zero', { rate: NTSC30, modified: '1970-01-01T00:00:00.000Z', duration: 0.0005 }, { source: 'modification' }, '00:00:00:00'],
    ['a leap day', { rate: '25', created: '2028-02-29T12:00:00Z' }, { source: 'creation' }, '12:00:00:00'],
    ['a timestamp in the non-drop modes', { rate: NTSC30, ...sample }, { source: 'creation', mode: 'non-drop' }, '15:42:16:00'],
    ['custom less ten seconds, auto', { rate: FILM }, { source: 'custom', offset: '00:00:10:00', direction: 'subtract' }, '00:59:50:00'],
    ['custom less ten seconds, drop', { rate: NTSC30 }, { source: 'custom', offset: '00:00:10:00', direction: 'subtract', mode: 'drop' }, '00:59:50;00'],
    ['custom drop-frame text in auto mode counts non-drop', { rate: NTSC30 }, { source: 'custom', start: '00:00:00;00' }, '00:00:00:00'],
    ['custom non-drop text in drop mode is a drop-frame label', { rate: NTSC30 }, { source: 'custom', start: '00:01:00:02', mode: 'drop' }, '00:01:00;02'],
    ['custom zero less a frame at 25', { rate: '25/1' }, { source: 'custom', start: '00:00:00:00', offset: '00:00:00:01', direction: 'subtract' }, '23:59:59:24'],
    ['custom zero less a frame, drop', { rate: NTSC30 }, { source: 'custom', start: '00:00:00:00', offset: '00:00:00:01', direction: 'subtract', mode: 'drop' }, '23:59:59;29'],
    ['past midnight', { rate: '25' }, { source: 'custom', start: '23:59:59:00', offset: '00:00:02:00' }, '00:00:01:00'],
    ['further keys are ignored', { rate: '25', timecode: '10:00:00:00', extra: 1 }, { id: 'x', copy: false }, '10:00:00:00'],
  ];
  for (const [what, clip, over, expected] of examples) {
    it(what, () => assert.equal(TC.preview(clip, timing(over)), expected));
  }

  // [what, clip, timing, message]
  const refusals = [
    ['embedded without timecode (missing)', { rate: NTSC30 }, {}, NO_TC],
    ['embedded without timecode (null)', { rate: NTSC30, timecode: null }, {}, NO_TC],
    ['embedded without timecode (empty)', { rate: NTSC30, timecode: '' }, {}, NO_TC],
    ['embedded drop-frame text at 25', { rate: '25', timecode: '01:00:00;00' }, {}, DROP_RATE],
    ['embedded drop mode at 23.976', { rate: FILM, timecode: '09:42:16:08' }, { mode: 'drop' }, DROP_RATE],
    ['custom skipped label in drop mode', { rate: NTSC30 }, { source: 'custom', start: '00:01:00:00', mode: 'drop' }, SKIPPED],
    ['custom bad text', { rate: NTSC30 }, { source: 'custom', start: '1:00:00:00' }, SHAPE],
    ['no creation time', { rate: '25', modified: sample.modified }, { source: 'creation' }, NO_STAMP],
    ['empty creation time', { rate: '25', created: '' }, { source: 'creation' }, NO_STAMP],
    ['no modification time', { rate: '25', created: sample.created, duration: 1 }, { source: 'modification' }, NO_STAMP],
    ['null modification time', { rate: '25', modified: null, duration: 1 }, { source: 'modification' }, NO_STAMP],
    ['unreadable timestamp', { rate: '25', created: 'yesterday' }, { source: 'creation' }, BAD_STAMP],
    ['month 13', { rate: '25', created: '2026-13-08T15:42:16Z' }, { source: 'creation' }, BAD_STAMP],
    ['29 February of a common year', { rate: '25', created: '2026-02-29T15:42:16Z' }, { source: 'creation' }, BAD_STAMP],
    ['hour 24', { rate: '25', created: '2026-10-08T24:00:00Z' }, { source: 'creation' }, BAD_STAMP],
    ['no zone', { rate: '25', created: '2026-10-08T15:42:16' }, { source: 'creation' }, BAD_STAMP],
    ['a timestamp that is not text', { rate: '25', created: 1760000000000 }, { source: 'creation' }, BAD_STAMP],
    ['modification without duration', { rate: '25', ...sample }, { source: 'modification' }, BAD_STAMP],
    ['modification with a text duration', { rate: '25', ...sample, duration: '63' }, { source: 'modification' }, BAD_STAMP],
    ['modification shifted out of time', { rate: '25', ...sample, duration: 1e16 }, { source: 'modification' }, BAD_STAMP],
    ['an offset beyond the rate', { rate: '25', timecode: '01:00:00:00' }, { offset: '00:00:00:29' }, outOfRange('25.000')],
    ['a bad offset', { rate: '25', timecode: '01:00:00:00' }, { offset: '00:00:10' }, SHAPE],
    ['a timestamp in drop mode at 25', { rate: '25', ...sample }, { source: 'creation', mode: 'drop' }, DROP_RATE],
  ];
  for (const [what, clip, over, message] of refusals) {
    it(`refuses ${what}`, () => throwsMessage(() => TC.preview(clip, timing(over)), message));
  }

  it('reports only the first failure: rate, base, offset, then the labelling', () => {
    const order = [
      [{ rate: '0/1' }, { offset: 'bad' }, RATE],
      [{ rate: NTSC30 }, { offset: 'bad' }, NO_TC],
      [{ rate: '25' }, { source: 'creation', mode: 'drop', offset: 'bad' }, NO_STAMP],
      [{ rate: '25', created: 'bad' }, { source: 'creation', mode: 'drop', offset: 'bad' }, BAD_STAMP],
      [{ rate: FILM, created: sample.created }, { source: 'creation', mode: 'drop', offset: '00:00:00:24' }, outOfRange('23.976')],
      [{ rate: FILM }, { source: 'custom', start: '00:00:00:24', offset: 'bad' }, outOfRange('23.976')],
      [{ rate: FILM }, { source: 'custom', start: '00:00:00:00', mode: 'drop', offset: 'bad' }, DROP_RATE],
    ];
    for (const [clip, over, message] of order) {
      throwsMessage(() => TC.preview(clip, timing(over)), message);
    }
  });
});

describe('local time of day', () => {
  // Each zone runs the cases in a child process of its own, with TZ set before it starts.
  for (const zone of ['Europe/Berlin', 'America/New_York']) {
    it(`reads timestamps in ${zone}, across its daylight-saving changes`, () => {
      const run = spawnSync(process.execPath,
        ['--test', '--test-reporter=spec', path.join(__dirname, 'timecode-local.cases.js')],
        { env: { ...process.env, TZ: zone }, encoding: 'utf8' });
      assert.equal(run.status, 0, run.stdout + run.stderr);
    });
  }
});
