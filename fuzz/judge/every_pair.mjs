// Writes escape_fuzz seeds into the folder given: for each double-byte set, every pair of its lead and
// trail bytes (EUC-JP's three-byte characters and gb18030's four-byte ones too), eight lead bytes to a seed,
// each seed's first byte picking the set and the attribute-value escape.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

const range = (first, last) => Array.from({ length: last - first + 1 }, (_, n) => first + n);
// The mode byte: the set in bits 0-1 and 7, the attribute value (2) in bits 2-4.
const mode = (set) => (set & 3) | (2 << 2) | ((set & 4) << 5);
const sets = [
  { name: 'sjis', set: 1, leads: [...range(0x81, 0x9f), ...range(0xe0, 0xfc)], trails: [...range(0x40, 0x7e), ...range(0x80, 0xfc)] },
  { name: 'big5', set: 2, leads: range(0x81, 0xfe), trails: [...range(0x40, 0x7e), ...range(0xa1, 0xfe)] },
  { name: 'euckr', set: 4, leads: range(0x81, 0xfe), trails: range(0x41, 0xfe) },
  { name: 'gbk', set: 5, leads: range(0x81, 0xfe), trails: [...range(0x40, 0x7e), ...range(0x80, 0xfe)] },
  { name: 'gb18030', set: 6, leads: range(0x81, 0xfe), trails: [...range(0x40, 0x7e), ...range(0x80, 0xfe)] },
  { name: 'eucjp', set: 7, leads: range(0xa1, 0xfe), trails: range(0xa1, 0xfe) },
  { name: 'eucjp0212', set: 7, prefix: [0x8f], leads: range(0xa1, 0xfe), trails: range(0xa1, 0xfe) },
];
const [folder] = process.argv.slice(2);
for (const { name, set, prefix = [], leads, trails } of sets) {
  for (let n = 0; n < leads.length; n += 8) {
    const bytes = [mode(set)];
    for (const lead of leads.slice(n, n + 8)) for (const trail of trails) bytes.push(...prefix, lead, trail);
    writeFileSync(join(folder, `pairs-${name}-${leads[n].toString(16)}`), Buffer.from(bytes));
  }
}
// gb18030's four bytes: the first of each range of the index and those around the gaps.
const four = [mode(6)];
for (const first of [0x81, 0x82, 0x83, 0x84, 0x85, 0x8f, 0x90, 0xe3, 0xe4, 0xfe])
  for (const second of range(0x30, 0x39)) for (const third of range(0x81, 0xfe)) four.push(first, second, third, 0x30, first, second, third, 0x39);
for (let n = 1; n < four.length; n += 8192)
  writeFileSync(join(folder, `four-gb18030-${n}`), Buffer.from([mode(6), ...four.slice(n, n + 8192)]));
