'use strict';
// The checked-in brand pictures: 8-bit RGBA PNGs of the required sizes, holding exactly what
// scripts/brand/draw-brand.js draws (so an edit of the drawing cannot go out without them).
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const { PICTURES } = require('../../scripts/brand/draw-brand');

const BRAND = path.resolve(__dirname, '../../ui/brand');
const SIZES = { 'tavrel-mark.png': 128, 'app-icon.png': 512 };

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Decodes a non-interlaced 8-bit RGBA PNG with any of the five row filters.
function decodePng(bytes) {
  assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  let at = 8;
  let header = null;
  const data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('ascii', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      header = { width: body.readUInt32BE(0), height: body.readUInt32BE(4), depth: body[8], colour: body[9], interlace: body[12] };
    }
    if (type === 'IDAT') data.push(body);
    at += 12 + length;
  }
  const { width, height } = header;
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * 4;
  const rgba = new Uint8Array(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; x++) {
      const value = raw[y * (stride + 1) + 1 + x];
      const a = x >= 4 ? rgba[y * stride + x - 4] : 0;
      const b = y > 0 ? rgba[(y - 1) * stride + x] : 0;
      const c = x >= 4 && y > 0 ? rgba[(y - 1) * stride + x - 4] : 0;
      const predictor = [0, a, b, (a + b) >> 1, paeth(a, b, c)][filter];
      rgba[y * stride + x] = (value + predictor) & 0xff;
    }
  }
  return { header, rgba };
}

describe('brand pictures', () => {
  for (const [name, size] of Object.entries(SIZES)) {
    it(`${name} is a ${size} × ${size} 8-bit RGBA picture of what the drawing script draws`, () => {
      const { header, rgba } = decodePng(fs.readFileSync(path.join(BRAND, name)));
      assert.deepEqual(header, { width: size, height: size, depth: 8, colour: 6, interlace: 0 });
      const drawn = PICTURES[name]();
      assert.ok(Buffer.from(rgba).equals(Buffer.from(drawn.rgba)), `${name} differs from the drawing; run scripts/brand/draw-brand.js`);
      assert.equal(rgba[3], 0, 'the corner is transparent');
    });
  }
});
