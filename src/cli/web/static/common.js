// SPDX-License-Identifier: GPL-3.0-or-later
// What both pages share: reading the API, the logger's times and the Spanish renderings of values.

// The API's answer, or an Error carrying the text to show: the server's own message for a refused request.
export async function fetchJson(url) {
  let response;
  try {
    response = await fetch(url, { headers: { Accept: 'application/json' } });
  } catch (e) {
    throw new Error('El servicio no responde.');
  }
  if (!response.ok) {
    let detail = '';
    try {
      const body = await response.json();
      detail = body.error || body.message || '';
    } catch (e) {
      detail = '';
    }
    throw new Error(`El servicio respondió ${response.status}${detail ? `: ${detail}` : '.'}`);
  }
  return response.json();
}

// The logger's times carry no zone: they are kept as seconds of a clock that reads them as UTC, so that a
// page in any zone shows them exactly as the logger read them and a change to summer time never folds them.
const TIME = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})$/;

export function parseTime(text) {
  const m = TIME.exec(text || '');
  if (!m)
    return null;
  return Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]) / 1000;
}

function pad(n) {
  return String(n).padStart(2, '0');
}

export function timeParam(seconds) {
  const d = new Date(seconds * 1000);
  return `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())}T` +
         `${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}:${pad(d.getUTCSeconds())}`;
}

export function dateParam(seconds) {
  return timeParam(seconds).slice(0, 10);
}

// "YYYY-MM-DD" of a date field as seconds of its 00:00.
export function parseDate(text) {
  return parseTime(`${text}T00:00:00`);
}

export function formatDate(seconds) {
  const d = new Date(seconds * 1000);
  return `${pad(d.getUTCDate())}/${pad(d.getUTCMonth() + 1)}/${d.getUTCFullYear()}`;
}

export function formatTime(seconds) {
  if (seconds === null || seconds === undefined)
    return '—';
  const d = new Date(seconds * 1000);
  return `${formatDate(seconds)} ${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}`;
}

// The PC's wall clock on the same scale as the logger's times (the logger is taken to keep the PC's zone).
export function wallNow() {
  const n = new Date();
  return Date.UTC(n.getFullYear(), n.getMonth(), n.getDate(), n.getHours(), n.getMinutes(),
                  n.getSeconds()) / 1000;
}

const formats = new Map();

export function formatNumber(value, decimals) {
  if (value === null || value === undefined || !Number.isFinite(value))
    return '—';
  if (!formats.has(decimals)) {
    formats.set(decimals, new Intl.NumberFormat('es', {
      minimumFractionDigits: decimals,
      maximumFractionDigits: decimals,
    }));
  }
  return formats.get(decimals).format(value);
}

const COMPASS = ['N', 'NNE', 'NE', 'ENE', 'E', 'ESE', 'SE', 'SSE', 'S', 'SSO', 'SO', 'OSO', 'O', 'ONO', 'NO',
                 'NNO'];

export function compassPoint(degrees) {
  return COMPASS[Math.round((((degrees % 360) + 360) % 360) / 22.5) % 16];
}

export function formatDirection(degrees) {
  if (degrees === null || degrees === undefined || !Number.isFinite(degrees))
    return '—';
  return `${formatNumber(degrees, 0)}° (${compassPoint(degrees)})`;
}

// An element with its class and text, the two things this page sets on nearly every element it makes.
export function element(tag, className, text) {
  const e = document.createElement(tag);
  if (className)
    e.className = className;
  if (text !== undefined && text !== null)
    e.textContent = text;
  return e;
}

export function showStatus(node, text, isError) {
  node.textContent = text;
  node.classList.toggle('error', Boolean(isError));
  node.hidden = !text;
}

// Station serials as the logger reports them: eight digits, a hexadecimal digit now and then.
export function isSerial(text) {
  return /^[0-9A-Fa-f]{8}$/.test(text);
}
