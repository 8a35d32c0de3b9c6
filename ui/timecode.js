'use strict';
// Timecode arithmetic of the page: rates, timecode labels and the new start timecode of a movie.
// Works on whole frame counts; a label is made only at the end. Its only state is a memo of
// rate readings, so a render pass over many movies reads each frame-rate text once.
(function (root) {
  const NTSC_30 = 30000 / 1001;
  const NTSC_60 = 60000 / 1001;
  const TIMECODE = /^(\d\d):(\d\d):(\d\d)[:;](\d\d)$/;
  // RFC 3339 date-time: date, "T", time, optional fraction, "Z" or a numeric offset.
  const TIMESTAMP = /^(\d{4})-(\d\d)-(\d\d)[Tt](\d\d):(\d\d):(\d\d)(?:\.(\d+))?(?:([Zz])|([+-])(\d\d):(\d\d))$/;
  const RATE_PIECE = /^(?:\d+(?:\.\d*)?|\.\d+)?$/;

  const fail = (message) => { throw new Error(message); };

  const roundHalfUp = (x) => Math.floor(x + 0.5);

  const twoDigits = (n) => String(n).padStart(2, '0');

  // Plain decimal numbers only; an empty piece is 0 and anything else makes the rate invalid.
  function ratePiece(piece) {
    return RATE_PIECE.test(piece) ? Number(piece) : NaN;
  }

  function readRate(value) {
    const pieces = String(value).split('/');
    const numerator = ratePiece(pieces[0]);
    const denominator = pieces.length > 1 ? ratePiece(pieces[1]) : 1;
    const fps = numerator / denominator;
    if (!Number.isFinite(fps) || fps < 1 || fps > 120) fail('Unsupported frame rate.');
    let df = 0;
    if (Math.abs(fps - NTSC_30) < 0.002) df = 2;
    else if (Math.abs(fps - NTSC_60) < 0.002) df = 4;
    return Object.freeze({ fps, nominal: roundHalfUp(fps), df });
  }

  // Movies share a handful of rate texts; a bound keeps odd input from growing the memo.
  const rates = new Map();
  function rate(value) {
    const key = String(value);
    let known = rates.get(key);
    if (known === undefined) {
      try {
        known = readRate(key);
      } catch (failure) {
        known = failure.message;
      }
      if (rates.size >= 64) rates.clear();
      rates.set(key, known);
    }
    return typeof known === 'string' ? fail(known) : known;
  }

  function framesPerDay(r, drop) {
    return r.nominal * 86400 - (drop ? r.df * 1296 : 0);
  }

  function requireDropRate(r, drop) {
    if (drop && r.df === 0) fail('Drop-frame requires 29.97 or 59.94 fps.');
  }

  function parse(text, value, drop) {
    return parseAt(text, rate(value), drop);
  }

  function parseAt(text, r, drop) {
    const dropFrame = drop === undefined ? String(text).includes(';') : Boolean(drop);
    const match = typeof text === 'string' ? TIMECODE.exec(text) : null;
    if (!match) fail('Use HH:MM:SS:FF for timecode.');
    const h = Number(match[1]);
    const m = Number(match[2]);
    const s = Number(match[3]);
    const f = Number(match[4]);
    if (h > 23 || m > 59 || s > 59 || f >= r.nominal) {
      fail(`Invalid timecode for ${r.fps.toFixed(3)} fps.`);
    }
    requireDropRate(r, dropFrame);
    if (dropFrame && m % 10 !== 0 && s === 0 && f < r.df) {
      fail('That frame number is skipped in drop-frame timecode.');
    }
    const frames = (h * 3600 + m * 60 + s) * r.nominal + f;
    if (!dropFrame) return frames;
    const minutes = h * 60 + m;
    return frames - r.df * (minutes - Math.floor(minutes / 10));
  }

  // Turns an elapsed frame count within a day into the count its drop-frame label stands for.
  function dropFrameLabelCount(f, r) {
    const ten = r.nominal * 600 - r.df * 9;
    const minute = r.nominal * 60 - r.df;
    const rest = f % ten;
    let labels = f + r.df * 9 * Math.floor(f / ten);
    if (rest >= r.df) labels += r.df * Math.floor((rest - r.df) / minute);
    return labels;
  }

  function format(frames, value, drop = false) {
    return formatAt(frames, rate(value), drop);
  }

  function formatAt(frames, r, drop) {
    requireDropRate(r, drop);
    const day = framesPerDay(r, drop);
    let f = ((roundHalfUp(frames) % day) + day) % day;
    if (drop) f = dropFrameLabelCount(f, r);
    const seconds = Math.floor(f / r.nominal);
    return twoDigits(Math.floor(seconds / 3600)) + ':' + twoDigits(Math.floor(seconds / 60) % 60) + ':' +
      twoDigits(seconds % 60) + (drop ? ';' : ':') + twoDigits(f % r.nominal);
  }

  function daysInMonth(year, month) {
    const leap = year % 4 === 0 && (year % 100 !== 0 || year % 400 === 0);
    return [31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][month - 1];
  }

  // Milliseconds since 1970 of an RFC 3339 text, to the millisecond; NaN when unreadable.
  function instantOf(text) {
    const match = TIMESTAMP.exec(text);
    if (!match) return NaN;
    const [year, month, day, hour, minute, second] = match.slice(1, 7).map(Number);
    const ms = Number((match[7] || '').slice(0, 3).padEnd(3, '0'));
    const offsetHours = match[9] ? Number(match[10]) : 0;
    const offsetMinutes = match[9] ? Number(match[11]) : 0;
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) ||
        hour > 23 || minute > 59 || second > 59 || offsetHours > 23 || offsetMinutes > 59) {
      return NaN;
    }
    const date = new Date(0);
    date.setUTCFullYear(year, month - 1, day);
    date.setUTCHours(hour, minute, second, ms);
    const sign = match[9] === '-' ? -1 : 1;
    return date.getTime() - sign * (offsetHours * 60 + offsetMinutes) * 60000;
  }

  // The instant a timestamp source stands for: "created", or "modified" less the duration.
  function sourceInstant(clip, source) {
    const text = source === 'creation' ? clip.created : clip.modified;
    if (text === undefined || text === null || text === '') fail('No creation timestamp available.');
    let instant = typeof text === 'string' ? instantOf(text) : NaN;
    if (source === 'modification') {
      const duration = typeof clip.duration === 'number' ? clip.duration : NaN;
      instant = Math.trunc(instant - duration * 1000);
    }
    const date = new Date(instant);
    if (Number.isNaN(date.getTime())) fail('Invalid source timestamp.');
    return date;
  }

  function timestampFrames(clip, options, r, drop) {
    const date = sourceInstant(clip, options.source);
    const utc = options.timezone === 'utc';
    const h = utc ? date.getUTCHours() : date.getHours();
    const m = utc ? date.getUTCMinutes() : date.getMinutes();
    const s = utc ? date.getUTCSeconds() : date.getSeconds();
    const ms = utc ? date.getUTCMilliseconds() : date.getMilliseconds();
    const wholeSeconds = h * 3600 + m * 60 + s;
    if (drop) return roundHalfUp((wholeSeconds + ms / 1000) * r.fps);
    return wholeSeconds * r.nominal + Math.floor((ms / 1000) * r.fps);
  }

  function hasTimecode(clip) {
    return clip.timecode !== undefined && clip.timecode !== null && clip.timecode !== '';
  }

  function baseFrames(clip, options, r, drop) {
    switch (options.source) {
      case 'custom':
        return parseAt(options.start, r, drop);
      case 'creation':
      case 'modification':
        return timestampFrames(clip, options, r, drop);
      default:
        if (!hasTimecode(clip)) fail('No source timecode. Choose another source.');
        return parseAt(clip.timecode, r);
    }
  }

  // An offset is a count of elapsed frames, never a drop-frame label.
  function offsetFrames(options, r) {
    const text = options.offset === undefined || options.offset === null || options.offset === ''
      ? '00:00:00:00' : options.offset;
    const frames = parseAt(text, r, false);
    return options.direction === 'subtract' ? -frames : frames;
  }

  function preview(clip, options) {
    const r = rate(clip.rate);
    const drop = options.mode === 'drop' || (options.mode === 'auto' &&
      options.source === 'embedded' && typeof clip.timecode === 'string' && clip.timecode.includes(';'));
    const base = baseFrames(clip, options, r, drop);
    return formatAt(base + offsetFrames(options, r), r, drop);
  }

  const TC = Object.freeze({ rate, parse, format, preview });
  if (typeof module === 'object' && module && module.exports) module.exports = TC;
  else root.TC = TC;
})(typeof globalThis === 'object' ? globalThis : this);
