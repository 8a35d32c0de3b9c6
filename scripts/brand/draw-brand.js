#!/usr/bin/env node
'use strict';
// Draws the page's two brand pictures from simple shapes in the page's palette and writes
// them as 8-bit RGBA PNGs. Only Node's own zlib is used, so the same script always gives the
// same pixels: `node scripts/brand/draw-brand.js` rewrites ui/brand/.
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');

const PALETTE = {
  text: [0xed, 0xf1, 0xe9],
  soft: [0xae, 0xb8, 0xad],
  mint: [0xc8, 0xf3, 0xab],
  panel: [0x19, 0x1d, 0x1a],
  line: [0x30, 0x38, 0x31],
};

// The sign on a 128-unit canvas: two offset bars, like two clips on a timeline,
// crossed by one vertical mint line (the playhead).
const MARK = [
  { x: 14, y: 42, w: 66, h: 19, r: 5, color: PALETTE.text },
  { x: 48, y: 67, w: 66, h: 19, r: 5, color: PALETTE.soft },
  { x: 60.5, y: 22, w: 7, h: 84, r: 3.5, color: PALETTE.mint },
];

const SAMPLES = 4; // per axis, for smooth edges

function insideRoundedRect(px, py, s) {
  const cx = Math.min(Math.max(px, s.x + s.r), s.x + s.w - s.r);
  const cy = Math.min(Math.max(py, s.y + s.r), s.y + s.h - s.r);
  const dx = px - cx;
  const dy = py - cy;
  return dx * dx + dy * dy <= s.r * s.r;
}

// Fraction of the pixel (x, y) that the shape covers.
function coverage(x, y, shape) {
  let hits = 0;
  for (let i = 0; i < SAMPLES; i++) {
    for (let j = 0; j < SAMPLES; j++) {
      const px = x + (i + 0.5) / SAMPLES;
      const py = y + (j + 0.5) / SAMPLES;
      if (insideRoundedRect(px, py, shape)) hits++;
    }
  }
  return hits / (SAMPLES * SAMPLES);
}

// Paints shape over the straight-alpha RGBA buffer ("source over").
function paint(rgba, size, shape) {
  const x0 = Math.max(0, Math.floor(shape.x));
  const y0 = Math.max(0, Math.floor(shape.y));
  const x1 = Math.min(size, Math.ceil(shape.x + shape.w));
  const y1 = Math.min(size, Math.ceil(shape.y + shape.h));
  for (let y = y0; y < y1; y++) {
    for (let x = x0; x < x1; x++) {
      const a = coverage(x, y, shape);
      if (a === 0) continue;
      const i = (y * size + x) * 4;
      const da = rgba[i + 3] / 255;
      const outA = a + da * (1 - a);
      for (let c = 0; c < 3; c++) {
        const mixed = (shape.color[c] * a + rgba[i + c] * da * (1 - a)) / outA;
        rgba[i + c] = Math.round(mixed);
      }
      rgba[i + 3] = Math.round(outA * 255);
    }
  }
}

function scaled(shape, factor, offset) {
  return {
    x: shape.x * factor + offset, y: shape.y * factor + offset,
    w: shape.w * factor, h: shape.h * factor, r: shape.r * factor, color: shape.color,
  };
}

function drawMark() {
  const size = 128;
  const rgba = new Uint8Array(size * size * 4);
  for (const shape of MARK) paint(rgba, size, shape);
  return { width: size, height: size, rgba };
}

// The same sign on a dark rounded square with a thin border.
function drawAppIcon() {
  const size = 512;
  const rgba = new Uint8Array(size * size * 4);
  paint(rgba, size, { x: 16, y: 16, w: 480, h: 480, r: 108, color: PALETTE.line });
  paint(rgba, size, { x: 20, y: 20, w: 472, h: 472, r: 104, color: PALETTE.panel });
  for (const shape of MARK) paint(rgba, size, scaled(shape, 3, 64));
  return { width: size, height: size, rgba };
}

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

function encodePng({ width, height, rgba }) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bits per sample
  header[9] = 6; // RGBA
  const rows = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; y++) {
    rows[y * (width * 4 + 1)] = 0; // filter: none
    Buffer.from(rgba.buffer, y * width * 4, width * 4).copy(rows, y * (width * 4 + 1) + 1);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(rows, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const PICTURES = { 'tavrel-mark.png': drawMark, 'app-icon.png': drawAppIcon };

function main() {
  const outDir = process.argv[2] || path.resolve(__dirname, '../../ui/brand');
  fs.mkdirSync(outDir, { recursive: true });
  for (const [name, draw] of Object.entries(PICTURES)) {
    fs.writeFileSync(path.join(outDir, name), encodePng(draw()));
  }
}

if (require.main === module) main();

module.exports = { PICTURES, encodePng };
