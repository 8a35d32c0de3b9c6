'use strict';
// Timestamp sources read in the computer's local time. Run by timecode.test.js with TZ set to
// one of the zones below; not a test file of its own, since the zone must be set at start.
const { it } = require('node:test');
const assert = require('node:assert/strict');
const TC = require('../../ui/timecode.js');

const local = (over) => ({
  source: 'creation', start: '01:00:00:00', mode: 'auto', offset: '00:00:00:00',
  direction: 'add', timezone: 'local', ...over,
});

// zone: [offset in minutes on 1 July as getTimezoneOffset gives it, cases]
// case: [what, clip, timing, expected]
const ZONES = {
  'Europe/Berlin': [-120, [
    ['summer time, the hour before the change back', { rate: '25', created: '2026-10-25T00:30:00Z' }, {}, '02:30:00:00'],
    ['winter time, the repeated hour after it', { rate: '25', created: '2026-10-25T01:30:00Z' }, {}, '02:30:00:00'],
    ['duration taken off before the change back', { rate: '25', modified: '2026-10-25T01:00:30Z', duration: 60 }, { source: 'modification' }, '02:59:30:00'],
    ['the last second before summer time', { rate: '25', created: '2026-03-29T00:59:59Z' }, {}, '01:59:59:00'],
    ['the first second of summer time', { rate: '25', created: '2026-03-29T01:00:00Z' }, {}, '03:00:00:00'],
    ['a numeric offset read as local time', { rate: '30000/1001', created: '2026-10-08T15:42:16.250+02:00' }, {}, '15:42:16:07'],
    ['a sample clip in drop-frame', { rate: '30000/1001', created: '2026-10-08T15:42:16Z' }, { mode: 'drop' }, '17:42:16;02'],
    ['past local midnight', { rate: '25', created: '2026-12-31T23:30:00Z' }, {}, '00:30:00:00'],
    ['UTC still read as UTC', { rate: '24000/1001', created: '2026-10-08T15:42:16Z' }, { timezone: 'utc' }, '15:42:16:00'],
  ]],
  'America/New_York': [240, [
    ['daylight time, the hour before the change back', { rate: '25', created: '2026-11-01T05:30:00Z' }, {}, '01:30:00:00'],
    ['standard time, the repeated hour after it', { rate: '25', created: '2026-11-01T06:30:00Z' }, {}, '01:30:00:00'],
    ['duration taken off before the change back', { rate: '25', modified: '2026-11-01T06:00:10Z', duration: 20 }, { source: 'modification' }, '01:59:50:00'],
    ['the last second before daylight time', { rate: '25', created: '2026-03-08T06:59:59Z' }, {}, '01:59:59:00'],
    ['the first second of daylight time', { rate: '25', created: '2026-03-08T07:00:00Z' }, {}, '03:00:00:00'],
    ['a sample clip in drop-frame', { rate: '30000/1001', created: '2026-10-08T15:42:16Z' }, { mode: 'drop' }, '11:42:16;01'],
    ['the day before in local time', { rate: '25', created: '2026-10-09T02:00:00Z' }, {}, '22:00:00:00'],
    ['UTC still read as UTC', { rate: '24000/1001', created: '2026-10-08T15:42:16Z' }, { timezone: 'utc' }, '15:42:16:00'],
  ]],
};

const zone = process.env.TZ;
const [julyOffset, cases] = ZONES[zone] || [];

it(`runs in the zone ${zone}`, () => {
  assert.ok(cases, `no cases for TZ=${zone}`);
  assert.equal(new Date('2026-07-01T12:00:00Z').getTimezoneOffset(), julyOffset);
});

for (const [what, clip, over, expected] of cases || []) {
  it(what, () => assert.equal(TC.preview(clip, local(over)), expected));
}
