// Text rules the server applies to what the page sends: Unicode white space, code point counts and
// UTF-8 lengths, so that the page can refuse early with the same verdict the server would give.

// The server's white space set: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000 (not U+200B, not U+FEFF).
export function isUnicodeSpace(codePoint) {
  return (codePoint >= 0x09 && codePoint <= 0x0d) || codePoint === 0x20 || codePoint === 0x85 ||
    codePoint === 0xa0 || codePoint === 0x1680 || (codePoint >= 0x2000 && codePoint <= 0x200a) ||
    codePoint === 0x2028 || codePoint === 0x2029 || codePoint === 0x202f || codePoint === 0x205f ||
    codePoint === 0x3000;
}

// The text without Unicode white space at either end.
export function trimUnicodeSpace(text) {
  const points = Array.from(text);
  let start = 0;
  let end = points.length;
  while (start < end && isUnicodeSpace(points[start].codePointAt(0))) start += 1;
  while (end > start && isUnicodeSpace(points[end - 1].codePointAt(0))) end -= 1;
  return points.slice(start, end).join("");
}

// Characters as the server counts them: code points (a lone surrogate reaches the server as one
// U+FFFD, so it counts as one here too).
export function codePointCount(text) {
  let count = 0;
  for (const _ of text) count += 1;
  return count;
}

const encoder = new TextEncoder();

export function utf8Length(text) {
  return encoder.encode(text).length;
}
