// SPDX-License-Identifier: GPL-3.0-or-later
// A station's latitude or longitude as an operator types it into the logger: degrees, minutes and seconds
// ("34 36 12 S", "58°22'O") or decimal degrees with either decimal mark ("-34,6033", "58.37 W").

const HEMISPHERES = {
  latitude: { N: 1, S: -1 },
  longitude: { E: 1, O: -1, W: -1 },
};

// Signed decimal degrees, or null for a text that is not a coordinate of that kind. A number is taken as
// decimal degrees already.
export function parseCoordinate(text, kind) {
  if (typeof text === 'number')
    return Number.isFinite(text) && Math.abs(text) <= (kind === 'latitude' ? 90 : 180) ? text : null;
  const letters = HEMISPHERES[kind];
  let t = String(text || '').trim().toUpperCase();
  if (!t)
    return null;
  let sign = 1;
  const hemisphere = /^([A-Z])\s*|\s*([A-Z])$/.exec(t);
  if (hemisphere) {
    const letter = hemisphere[1] || hemisphere[2];
    if (!(letter in letters))
      return null;
    sign = letters[letter];
    t = t.slice(0, hemisphere.index) + t.slice(hemisphere.index + hemisphere[0].length);
  }
  if (t.startsWith('-')) {
    if (hemisphere)
      return null;
    sign = -1;
    t = t.slice(1);
  }
  // A comma is a decimal mark only: a coordinate holds no thousands.
  const parts = t.replace(/,/g, '.').split(/[\s°º'′"″]+/).filter((p) => p !== '');
  if (parts.length < 1 || parts.length > 3 || !parts.every((p) => /^\d+(\.\d+)?$/.test(p)))
    return null;
  const [degrees, minutes = 0, seconds = 0] = parts.map(Number);
  if (minutes >= 60 || seconds >= 60 || (parts.length > 1 && !Number.isInteger(degrees)))
    return null;
  const value = degrees + minutes / 60 + seconds / 3600;
  if (value > (kind === 'latitude' ? 90 : 180))
    return null;
  return sign * value;
}

// Decimal degrees with their hemisphere letter, as the service's Spanish pages write them: "34,6033° S".
export function formatCoordinate(value, positive, negative) {
  const letter = value < 0 ? negative : positive;
  return `${Math.abs(value).toLocaleString('es', { maximumFractionDigits: 4 })}° ${letter}`;
}
