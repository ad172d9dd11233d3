// SPDX-License-Identifier: GPL-3.0-or-later
// One station: a panel per quantity on one time axis for a chosen period, its daily summaries and the
// downloads of that period.

import {
  dateParam, element, fetchJson, formatDate, formatDirection, formatNumber, formatTime, isSerial, parseDate, parseTime,
  showStatus, timeParam,
} from './common.js';
import { formatCoordinate, parseCoordinate } from './coordinates.js';

const uPlot = globalThis.uPlot;

const DAY_S = 24 * 3600;
const SYNC_KEY = 'estacion';

const COMPASS_TICKS = { 0: 'N', 90: 'E', 180: 'S', 270: 'O', 360: 'N' };

const QUANTITIES = [
  { key: 'temp_c', title: 'Temperatura [°C]', decimals: 1, stroke: '#c0392b' },
  { key: 'rh_pct', title: 'Humedad relativa [%]', decimals: 0, stroke: '#1f618d' },
  { key: 'wind_kmh', title: 'Velocidad del viento [km/h]', decimals: 1, stroke: '#117a65' },
  { key: 'wind_dir_deg', title: 'Dirección del viento', kind: 'direction', stroke: '#5d6d7e' },
  { key: 'radiation_kw_m2', title: 'Radiación solar [kW/m²]', decimals: 3, stroke: '#b9770e',
    fill: 'rgba(243, 156, 18, 0.25)' },
  { key: 'pressure_kpa', title: 'Presión atmosférica [kPa]', decimals: 1, stroke: '#6c3483' },
  { key: 'rain_mm', title: 'Lluvia [mm]', decimals: 1, kind: 'bars', stroke: '#1a5276',
    fill: 'rgba(41, 128, 185, 0.7)' },
  { key: 'evaporation_mm', title: 'Evaporación [mm]', decimals: 2, kind: 'bars', optional: true,
    stroke: '#873600', fill: 'rgba(211, 84, 0, 0.6)' },
];

const DAILY_COLUMNS = [
  { key: 'date', title: 'Fecha' },
  { key: 'records', title: 'Registros', decimals: 0 },
  { key: 'coverage_pct', title: 'Cobertura [%]', decimals: 0 },
  { key: 'temp_min_c', title: 'T mín [°C]', decimals: 1 },
  { key: 'temp_max_c', title: 'T máx [°C]', decimals: 1 },
  { key: 'temp_mean_c', title: 'T media [°C]', decimals: 1 },
  { key: 'rh_min_pct', title: 'HR mín [%]', decimals: 0 },
  { key: 'rh_max_pct', title: 'HR máx [%]', decimals: 0 },
  { key: 'rh_mean_pct', title: 'HR media [%]', decimals: 0 },
  { key: 'dewpoint_mean_c', title: 'Punto de rocío [°C]', decimals: 1 },
  { key: 'rain_mm', title: 'Lluvia [mm]', decimals: 1 },
  { key: 'wind_mean_kmh', title: 'Viento medio [km/h]', decimals: 1 },
  { key: 'wind_max_kmh', title: 'Viento máx. [km/h]', decimals: 1 },
  { key: 'radiation_mj_m2', title: 'Radiación [MJ/m²]', decimals: 2 },
  { key: 'pressure_mean_kpa', title: 'Presión media [kPa]', decimals: 1 },
  { key: 'evaporation_mm', title: 'Evaporación [mm]', decimals: 2, optional: true },
  { key: 'et0_mm', title: 'ET₀ [mm]', decimals: 2 },
];

// Axis labels by tick spacing, on a 24-hour clock with day before month: the step, the label of every tick,
// then what the first tick of a new year, month, day, hour, minute shows beneath it.
const TIME_TICKS = [
  [365 * DAY_S, '{YYYY}', null, null, null, null, null, null, 1],
  [28 * DAY_S, '{MMM}', '\n{YYYY}', null, null, null, null, null, 1],
  [DAY_S, '{D}/{M}', '\n{YYYY}', null, null, null, null, null, 1],
  [3600, '{HH}:{mm}', '\n{D}/{M}/{YY}', null, '\n{D}/{M}', null, null, null, 1],
  [60, '{HH}:{mm}', '\n{D}/{M}/{YY}', null, '\n{D}/{M}', null, null, null, 1],
  [1, ':{ss}', '\n{D}/{M}/{YY} {HH}:{mm}', null, '\n{D}/{M} {HH}:{mm}', null, '\n{HH}:{mm}', null, 1],
];

const DATE_NAMES = {
  MMMM: ['enero', 'febrero', 'marzo', 'abril', 'mayo', 'junio', 'julio', 'agosto', 'septiembre', 'octubre',
         'noviembre', 'diciembre'],
  MMM: ['ene', 'feb', 'mar', 'abr', 'may', 'jun', 'jul', 'ago', 'sep', 'oct', 'nov', 'dic'],
  WWWW: ['domingo', 'lunes', 'martes', 'miércoles', 'jueves', 'viernes', 'sábado'],
  WWW: ['dom', 'lun', 'mar', 'mié', 'jue', 'vie', 'sáb'],
};

const page = {
  serial: '',
  station: null,
  from: 0, // the period shown, (from, to], on the logger's clock read as UTC
  to: 0,
  view: { min: 0, max: 0 }, // the stretch of it that every panel shows
  points: 0, // the records asked for: about the panels' width in pixels
  request: 0, // the newest load: an older answer that arrives late is dropped
  plots: new Map(),
};

// The panels' charts by quantity, for a look at what they hold from the browser's console or a test.
globalThis.telelogCharts = page.plots;

function setPageState(state) {
  document.documentElement.dataset.estado = state;
}

function panelHeight() {
  return window.matchMedia('(max-width: 600px)').matches ? 150 : 190;
}

function panelWidth() {
  return Math.max(200, document.getElementById('paneles').clientWidth);
}

// The midnight that ends the day of a record: a record at 00:00 closes the day before it.
function endOfDay(seconds) {
  return Math.ceil(seconds / DAY_S) * DAY_S;
}

function periodOf(name, end) {
  const d = new Date(end * 1000);
  switch (name) {
  case 'dia':
    return end - DAY_S;
  case 'semana':
    return end - 7 * DAY_S;
  case 'mes':
    d.setUTCMonth(d.getUTCMonth() - 1);
    return d.getTime() / 1000;
  default:
    d.setUTCFullYear(d.getUTCFullYear() - 1);
    return d.getTime() / 1000;
  }
}

// A line broken where records are missing: a null row inside every step well beyond the usual one. A
// reduced period comes as two rows per time bucket, and only a step over two buckets is a gap there.
function withGaps(rows, keys, bucket) {
  const times = rows.map((r) => parseTime(r.time));
  const steps = [];
  for (let i = 1; i < times.length; ++i) {
    if (times[i] > times[i - 1])
      steps.push(times[i] - times[i - 1]);
  }
  steps.sort((a, b) => a - b);
  const usual = steps.length ? steps[Math.floor(steps.length / 2)] : 0;
  const gap = Math.max(4 * usual, 2.5 * bucket);
  const columns = [[], ...keys.map(() => [])];
  times.forEach((t, i) => {
    if (i > 0 && usual > 0 && t - times[i - 1] > gap) {
      columns[0].push((t + times[i - 1]) / 2);
      keys.forEach((_, k) => columns[k + 1].push(null));
    }
    columns[0].push(t);
    keys.forEach((key, k) => {
      const v = rows[i][key];
      columns[k + 1].push(v === null || v === undefined ? null : v);
    });
  });
  return columns;
}

// The decimals that write every tick of an axis exactly: those of the step between them (0.25: two).
function tickDecimals(splits) {
  const step = splits.length > 1 ? Math.abs(splits[1] - splits[0]) : 1;
  const digits = String(Number(step.toPrecision(6))).split('.')[1] || '';
  return Math.min(4, digits.length);
}

function valueText(q, v) {
  if (q.kind === 'direction')
    return formatDirection(v);
  return formatNumber(v, q.decimals);
}

// Every panel shows one stretch of time: their time scales all answer with it, whatever asks them.
function showStretch(min, max) {
  page.view = { min, max };
  for (const plot of page.plots.values())
    plot.setScale('x', { min, max });
}

// A drag over one panel, which the cursor's sync repeats over every panel, zooms them all to it.
function zoomToSelection(u) {
  if (u.select.width <= 0)
    return;
  const min = u.posToVal(u.select.left, 'x');
  const max = u.posToVal(u.select.left + u.select.width, 'x');
  u.setSelect({ left: 0, top: 0, width: 0, height: 0 }, false);
  if (max > min && (min !== page.view.min || max !== page.view.max))
    showStretch(min, max);
}

function plotOptions(q, width) {
  const series = {
    label: q.title.replace(/ \[.*\]$/, ''),
    stroke: q.stroke,
    width: 1.5,
    value: (u, v) => valueText(q, v),
  };
  if (q.fill)
    series.fill = q.fill;
  if (q.kind === 'bars')
    series.paths = uPlot.paths.bars({ size: [0.9, 24] });
  if (q.kind === 'direction') {
    series.paths = () => null;
    series.points = { show: true, size: 3, fill: q.stroke };
  }
  const yAxis = { size: 56 };
  const yScale = {};
  if (q.kind === 'direction') {
    yScale.range = [0, 360];
    yAxis.splits = () => [0, 90, 180, 270, 360];
    yAxis.values = (u, splits) => splits.map((s) => COMPASS_TICKS[s] || '');
  } else {
    yAxis.values = (u, splits) => splits.map((s) => formatNumber(s, tickDecimals(splits)));
    if (q.kind === 'bars')
      yScale.range = (u, min, max) => [0, max > 0 ? max * 1.1 : 1];
  }
  return {
    width,
    height: panelHeight(),
    tzDate: (ts) => uPlot.tzDate(new Date(ts * 1000), 'UTC'),
    fmtDate: (template) => uPlot.fmtDate(template, DATE_NAMES),
    cursor: {
      sync: { key: SYNC_KEY, setSeries: false },
      drag: { x: true, y: false, setScale: false },
      bind: {
        dblclick: () => () => {
          showStretch(page.from, page.to);
          return null;
        },
      },
    },
    scales: {
      x: { time: true, range: () => [page.view.min, page.view.max] },
      y: yScale,
    },
    axes: [{ values: TIME_TICKS }, yAxis],
    series: [
      { label: 'Fecha y hora', value: (u, ts) => formatTime(ts) },
      series,
    ],
    hooks: { setSelect: [zoomToSelection] },
  };
}

function drawPanels(records) {
  for (const plot of page.plots.values())
    plot.destroy();
  page.plots.clear();
  const container = document.getElementById('paneles');
  container.replaceChildren();
  const last = page.station.last_values || {};
  const shown = QUANTITIES.filter((q) => !q.optional ||
                                         records.some((r) => r[q.key] !== null && r[q.key] !== undefined) ||
                                         (last[q.key] !== null && last[q.key] !== undefined));
  const columns = withGaps(records, shown.map((q) => q.key), (page.to - page.from) / (page.points / 2));
  shown.forEach((q, i) => {
    const panel = element('section', 'panel');
    panel.dataset.magnitud = q.key;
    panel.append(element('h2', 'panel-titulo', q.title));
    const chart = element('div', 'grafico');
    panel.append(chart);
    container.append(panel);
    page.plots.set(q.key, new uPlot(plotOptions(q, chart.clientWidth), [columns[0], columns[i + 1]], chart));
  });
}

function dailyCell(column, value) {
  if (column.key === 'date') {
    const day = parseDate(value);
    return day === null ? String(value) : formatDate(day);
  }
  return formatNumber(value, column.decimals);
}

function drawDaily(days) {
  const section = document.getElementById('resumen');
  const table = document.getElementById('diario');
  const columns = DAILY_COLUMNS.filter((c) => !c.optional || days.some((d) => d[c.key] !== null &&
                                                                                   d[c.key] !== undefined));
  table.tHead.rows[0].replaceChildren(...columns.map((c) => {
    const th = element('th', c.key === 'date' ? null : 'numero', c.title);
    th.scope = 'col';
    return th;
  }));
  table.tBodies[0].replaceChildren(...days.map((day) => {
    const row = element('tr');
    for (const c of columns) {
      const td = element(c.key === 'date' ? 'th' : 'td', c.key === 'date' ? null : 'numero',
                         dailyCell(c, day[c.key]));
      if (c.key === 'date')
        td.scope = 'row';
      row.append(td);
    }
    return row;
  }));
  if (days.length === 0) {
    const row = element('tr');
    const td = element('td', 'vacio', 'Ningún día del período tiene registros.');
    td.colSpan = columns.length;
    row.append(td);
    table.tBodies[0].append(row);
  }
  section.hidden = false;
}

// The period's records: the API's bounds are both inclusive, and a record at `from` (00:00) closes the day
// before the period.
function recordsQuery() {
  return `from=${timeParam(page.from + 1)}&to=${timeParam(page.to)}`;
}

function setDownloads() {
  const base = `/api/stations/${encodeURIComponent(page.serial)}`;
  const days = `from=${dateParam(page.from)}&to=${dateParam(page.to - 1)}`;
  const daily = document.getElementById('descarga-diario');
  daily.href = `${base}/daily.csv?${days}`;
  const records = document.getElementById('descarga-registros');
  records.href = `${base}/records.csv?${recordsQuery()}`;
  document.getElementById('descargas').hidden = false;
}

function markPeriod(name) {
  for (const button of document.querySelectorAll('[data-periodo]')) {
    const active = button.dataset.periodo === name;
    button.classList.toggle('activo', active);
    button.setAttribute('aria-pressed', String(active));
  }
  document.getElementById('desde').value = dateParam(page.from);
  document.getElementById('hasta').value = dateParam(page.to - 1);
}

async function load(from, to, name) {
  const request = ++page.request;
  page.from = from;
  page.to = to;
  page.view = { min: from, max: to };
  markPeriod(name);
  setPageState('cargando');
  const status = document.getElementById('estado');
  showStatus(status, 'Cargando los registros…', false);
  const base = `/api/stations/${encodeURIComponent(page.serial)}`;
  page.points = Math.min(10000, Math.max(10, Math.round(panelWidth())));
  const query = recordsQuery();
  let records;
  let days;
  try {
    [records, days] = await Promise.all([
      fetchJson(`${base}/records?${query}&points=${page.points}`),
      fetchJson(`${base}/daily?from=${dateParam(from)}&to=${dateParam(to - 1)}`),
    ]);
  } catch (e) {
    if (request === page.request) {
      showStatus(status, `No se pudieron leer los datos del período. ${e.message}`, true);
      setPageState('error');
    }
    return;
  }
  if (request !== page.request)
    return;
  drawPanels(records);
  drawDaily(days);
  setDownloads();
  document.getElementById('ayuda').hidden = records.length === 0;
  showStatus(status, records.length === 0
    ? `No hay registros entre el ${formatTime(from)} y el ${formatTime(to)}.`
    : `Del ${formatTime(from)} al ${formatTime(to)}.`, false);
  setPageState('listo');
}

function coordinateText(value, kind, positive, negative) {
  const degrees = parseCoordinate(value, kind);
  return degrees === null ? '' : formatCoordinate(degrees, positive, negative);
}

function showStation(station) {
  document.title = `Estación ${station.serial} · TeleLog`;
  document.getElementById('titulo').textContent =
    `Estación ${station.serial}${station.location ? ` · ${station.location}` : ''}`;
  const facts = [
    ['Usuario', station.user],
    ['Latitud', coordinateText(station.latitude, 'latitude', 'N', 'S')],
    ['Longitud', coordinateText(station.longitude, 'longitude', 'E', 'O')],
    ['Altitud', Number.isFinite(station.altitude) ? `${formatNumber(station.altitude, 0)} m` : ''],
    ['Intervalo', station.interval_min ? `${station.interval_min} min` : ''],
    ['Registros', station.records ? formatNumber(station.records, 0) : '0'],
    ['Primer registro', formatTime(parseTime(station.first))],
    ['Último registro', formatTime(parseTime(station.last))],
  ];
  document.getElementById('ficha').replaceChildren(...facts.filter(([, v]) => v).map(([k, v]) => {
    const pair = element('div');
    pair.append(element('dt', null, k), element('dd', null, v));
    return pair;
  }));
}

function choosePeriod(name) {
  const end = endOfDay(parseTime(page.station.last));
  load(periodOf(name, end), end, name);
}

function chooseDates(event) {
  event.preventDefault();
  const from = parseDate(document.getElementById('desde').value);
  const last = parseDate(document.getElementById('hasta').value);
  const status = document.getElementById('estado');
  if (from === null || last === null) {
    showStatus(status, 'Escriba las dos fechas del período.', true);
    return;
  }
  if (from > last) {
    showStatus(status, 'La fecha «desde» es posterior a la fecha «hasta».', true);
    return;
  }
  load(from, last + DAY_S, null);
}

function resizePanels() {
  const height = panelHeight();
  for (const plot of page.plots.values())
    plot.setSize({ width: plot.root.parentElement.clientWidth, height });
}

async function main() {
  const status = document.getElementById('estado');
  const path = location.pathname.split('/').filter((p) => p !== '');
  page.serial = decodeURIComponent(path[path.length - 1] || '').toUpperCase();
  if (path.length !== 2 || !isSerial(page.serial)) {
    showStatus(status, 'La dirección no nombra una estación (ocho dígitos de su número de serie).', true);
    setPageState('error');
    return;
  }
  let stations;
  try {
    stations = await fetchJson('/api/stations');
  } catch (e) {
    showStatus(status, `No se pudo leer la estación. ${e.message}`, true);
    setPageState('error');
    return;
  }
  page.station = stations.find((s) => String(s.serial).toUpperCase() === page.serial) || null;
  if (!page.station) {
    document.getElementById('titulo').textContent = `Estación ${page.serial}`;
    showStatus(status, `La estación ${page.serial} no está en el archivo.`, true);
    setPageState('error');
    return;
  }
  showStation(page.station);
  if (parseTime(page.station.last) === null) {
    showStatus(status, 'La estación no tiene registros archivados.', false);
    setPageState('listo');
    return;
  }
  const form = document.getElementById('periodo');
  for (const button of form.querySelectorAll('[data-periodo]'))
    button.addEventListener('click', () => choosePeriod(button.dataset.periodo));
  form.addEventListener('submit', chooseDates);
  form.hidden = false;
  let resizing = 0;
  window.addEventListener('resize', () => {
    clearTimeout(resizing);
    resizing = setTimeout(resizePanels, 100);
  });
  choosePeriod('semana');
}

main();
