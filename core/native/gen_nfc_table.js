// Generates nfc_table.inc: the data the native lexer needs to put identifiers
// in Unicode normalization form C, as the compiler does. It reads the data
// back from the Unicode normalizer of Node's ICU, which must be of the
// Unicode version the compiler follows (`node -p process.versions.unicode`;
// 17.0 for rustc 1.95):
//
//     node core/native/gen_nfc_table.js > core/native/nfc_table.inc
//
// - kDecompositions / kDecomposed: the full canonical decomposition of each
//   code point that has one (Hangul syllables, which decompose by rule, left out).
// - kCombiningRanks: the code points of a nonzero canonical combining class,
//   with the rank of that class among all classes. Canonical ordering and
//   composition compare classes only with each other and with 0, so the rank
//   does what the class does. The ranks are found with the normalizer itself:
//   NFD reorders two marks exactly when the first has the greater class.
// - kCompositions: the pairs that compose into a primary composite.
//
// Before it prints, it normalizes every code point, and many sequences of
// marks, with these tables and compares the result with ICU's.
'use strict';

const MAX = 0x10ffff;
const HANGUL_FIRST = 0xac00;
const HANGUL_LAST = 0xd7a3;
const str = (...cps) => String.fromCodePoint(...cps);
const cps = (s) => Array.from(s, (c) => c.codePointAt(0));
const isSurrogate = (cp) => cp >= 0xd800 && cp <= 0xdfff;

// Full canonical decompositions.
const decompositions = new Map();
for (let cp = 0; cp <= MAX; ++cp) {
  if (isSurrogate(cp) || (cp >= HANGUL_FIRST && cp <= HANGUL_LAST)) continue;
  const nfd = str(cp).normalize('NFD');
  if (nfd !== str(cp)) decompositions.set(cp, cps(nfd));
}

// Non-starters: a mark of class 1 (U+0334) moves before a greater class, a
// mark of the greatest class (U+0345, 240) moves after a lesser one.
const swaps = (a, b) => str(a, b).normalize('NFD') === str(b, a);
const nonStarters = [];
for (let cp = 0; cp <= MAX; ++cp) {
  if (isSurrogate(cp) || decompositions.has(cp) || (cp >= HANGUL_FIRST && cp <= HANGUL_LAST)) continue;
  if (swaps(cp, 0x334) || swaps(0x345, cp) || cp === 0x334 || cp === 0x345) nonStarters.push(cp);
}
// Sorted by class, then grouped into ranks 1, 2, ...
const byClass = (a, b) => (swaps(b, a) ? -1 : swaps(a, b) ? 1 : 0);
nonStarters.sort((a, b) => byClass(a, b) || a - b);
const rank = new Map();
let current = 0;
nonStarters.forEach((cp, i) => {
  if (i === 0 || byClass(nonStarters[i - 1], cp) !== 0) ++current;
  rank.set(cp, current);
});
const rankOf = (cp) => rank.get(cp) || 0;

// Primary composites: code points with a decomposition that NFC keeps. Each
// composes from the composition of all but its last decomposed code point,
// and that last one.
const compositions = new Map();
for (const [cp, parts] of decompositions) {
  if (str(cp).normalize('NFC') !== str(cp)) continue;
  const first = cps(str(...parts.slice(0, -1)).normalize('NFC'));
  if (first.length !== 1) throw new Error(`U+${cp.toString(16)}: no single first code point`);
  compositions.set(`${first[0]},${parts[parts.length - 1]}`, cp);
}

// NFC with these tables, as the lexer does it.
const S = { base: HANGUL_FIRST, l: 0x1100, v: 0x1161, t: 0x11a7, lCount: 19, vCount: 21, tCount: 28 };
function decompose(cp, out) {
  if (cp >= HANGUL_FIRST && cp <= HANGUL_LAST) {
    const index = cp - S.base;
    out.push(S.l + Math.floor(index / (S.vCount * S.tCount)));
    out.push(S.v + Math.floor((index % (S.vCount * S.tCount)) / S.tCount));
    if (index % S.tCount) out.push(S.t + (index % S.tCount));
  } else {
    out.push(...(decompositions.get(cp) || [cp]));
  }
}
function compose(a, b) {
  if (a >= S.l && a < S.l + S.lCount && b >= S.v && b < S.v + S.vCount)
    return S.base + ((a - S.l) * S.vCount + (b - S.v)) * S.tCount;
  if (a >= HANGUL_FIRST && a <= HANGUL_LAST && (a - S.base) % S.tCount === 0 && b > S.t && b < S.t + S.tCount)
    return a + (b - S.t);
  return compositions.get(`${a},${b}`);
}
function nfc(text) {
  const d = [];
  for (const cp of cps(text)) decompose(cp, d);
  for (let i = 1; i < d.length; ++i)
    for (let j = i; j > 0 && rankOf(d[j]) !== 0 && rankOf(d[j - 1]) > rankOf(d[j]); --j)
      [d[j - 1], d[j]] = [d[j], d[j - 1]];
  const out = [];
  let starter = -1;
  let lastRank = 0;
  for (const cp of d) {
    const r = rankOf(cp);
    const composite = starter >= 0 ? compose(out[starter], cp) : undefined;
    if (composite !== undefined && (lastRank < r || (lastRank === 0 && starter === out.length - 1))) {
      out[starter] = composite;
      continue;
    }
    if (r === 0) starter = out.length;
    lastRank = r;
    out.push(cp);
  }
  return str(...out);
}

// The check against ICU.
function check(text) {
  if (nfc(text) !== text.normalize('NFC'))
    throw new Error(`NFC differs for ${cps(text).map((c) => c.toString(16)).join(' ')}`);
}
const marks = [...nonStarters, 0x0bbe, 0x0cd5, 0x0d3e, 0x0dcf, 0x102e, 0x1b35, 0x0300, 0x0301];
let seed = 1;
const random = (n) => ((seed = (seed * 1103515245 + 12345) % 2147483648), seed % n);
for (let cp = 0; cp <= MAX; ++cp) {
  if (isSurrogate(cp)) continue;
  check(str(cp));
  check(str(0x61, cp));
  check(str(cp, marks[random(marks.length)], marks[random(marks.length)]));
}
const starters = [...new Set([...compositions.keys()].map((k) => Number(k.split(',')[0])))];
for (let i = 0; i < 200000; ++i) {
  const seq = [starters[random(starters.length)]];
  for (let n = random(5); n > 0; --n) seq.push(marks[random(marks.length)]);
  check(str(...seq));
}

const hex = (cp) => `0x${cp.toString(16).toUpperCase().padStart(4, '0')}`;
const lines = [];
lines.push(`// Generated by core/native/gen_nfc_table.js (Unicode ${process.versions.unicode}); do not edit.`);
lines.push('// {code point, offset in kDecomposed, length}: full canonical decompositions.');
lines.push('constexpr Decomposition kDecompositions[] = {');
const flat = [];
for (const [cp, parts] of [...decompositions].sort((a, b) => a[0] - b[0])) {
  lines.push(`    {${hex(cp)}, ${flat.length}, ${parts.length}},`);
  flat.push(...parts);
}
lines.push('};');
lines.push('constexpr std::uint32_t kDecomposed[] = {');
for (let i = 0; i < flat.length; i += 8) lines.push(`    ${flat.slice(i, i + 8).map(hex).join(', ')},`);
lines.push('};');
lines.push('// {first, last, rank}: ranges of code points of one nonzero combining class.');
lines.push('constexpr CombiningRank kCombiningRanks[] = {');
const ranked = [...rank].sort((a, b) => a[0] - b[0]);
for (let i = 0; i < ranked.length; ) {
  let j = i;
  while (j + 1 < ranked.length && ranked[j + 1][0] === ranked[j][0] + 1 && ranked[j + 1][1] === ranked[i][1]) ++j;
  lines.push(`    {${hex(ranked[i][0])}, ${hex(ranked[j][0])}, ${ranked[i][1]}},`);
  i = j + 1;
}
lines.push('};');
lines.push('// {first, second, composite}, sorted by first and second.');
lines.push('constexpr Composition kCompositions[] = {');
const pairs = [...compositions].map(([k, v]) => [...k.split(',').map(Number), v]);
pairs.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
for (const [a, b, c] of pairs) lines.push(`    {${hex(a)}, ${hex(b)}, ${hex(c)}},`);
lines.push('};');
process.stdout.write(lines.join('\n') + '\n');
