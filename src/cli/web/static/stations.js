// SPDX-License-Identifier: GPL-3.0-or-later
// The list of stations: one row each with its latest values and how old they are, and their positions.

import {
  element, fetchJson, formatDirection, formatNumber, formatTime, parseTime, showStatus, wallNow,
} from './common.js';
import { formatCoordinate, parseCoordinate } from './coordinates.js';

// Data older than this is marked: a station collected daily is then at least one collection behind.
const OLD_AFTER_S = 2 * 24 * 3600;

export function ageText(seconds) {
  if (seconds < 0)
    return 'posterior a la hora del equipo';
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60)
    return `hace ${minutes} min`;
  const hours = Math.floor(minutes / 60);
  if (hours < 48)
    return `hace ${hours} h`;
  const days = Math.floor(hours / 24);
  if (days < 730)
    return `hace ${days} días`;
  return `hace ${Math.floor(days / 365)} años`;
}

const OUTCOMES = { ok: 'correcta', failed: 'fallida', interrupted: 'interrumpida' };

function collectionText(collection) {
  if (!collection)
    return '—';
  const outcome = OUTCOMES[collection.outcome] || String(collection.outcome);
  // The PC's time of the run, written with its offset from UTC: shown as that PC read it.
  const when = formatTime(parseTime(String(collection.started || '').slice(0, 19)));
  return collection.error ? `${outcome}, ${when}: ${collection.error}` : `${outcome}, ${when}`;
}

function cell(row, label, text, className) {
  const td = element('td', className, text);
  td.dataset.label = label;
  row.append(td);
  return td;
}

function stationLink(station, text) {
  const a = element('a', null, text);
  a.href = `/estacion/${encodeURIComponent(station.serial)}`;
  return a;
}

function stationRow(station, now) {
  const row = element('tr');
  row.dataset.serial = station.serial;
  const last = station.last_values || {};
  const th = element('th', 'serie');
  th.scope = 'row';
  th.dataset.label = 'Serie';
  th.append(stationLink(station, station.serial));
  row.append(th);
  cell(row, 'Ubicación', null, 'ubicacion').append(stationLink(station, station.location || 'sin nombre'));

  const lastTime = parseTime(station.last);
  cell(row, 'Último registro', lastTime === null ? 'sin registros' : formatTime(lastTime));
  const age = element('span', null, lastTime === null ? '—' : ageText(now - lastTime));
  if (lastTime !== null && now - lastTime > OLD_AFTER_S) {
    row.classList.add('antiguo');
    age.append(' ', element('span', 'marca-antiguo', 'datos antiguos'));
  }
  cell(row, 'Antigüedad', null, 'antiguedad').append(age);
  cell(row, 'Temperatura [°C]', formatNumber(last.temp_c, 1), 'numero');
  cell(row, 'Humedad [%]', formatNumber(last.rh_pct, 0), 'numero');
  cell(row, 'Viento [km/h]', formatNumber(last.wind_kmh, 1), 'numero');
  cell(row, 'Dirección', formatDirection(last.wind_dir_deg), 'numero');
  cell(row, 'Radiación [kW/m²]', formatNumber(last.radiation_kw_m2, 3), 'numero');
  cell(row, 'Presión [kPa]', formatNumber(last.pressure_kpa, 1), 'numero');
  cell(row, 'Lluvia [mm]', formatNumber(last.rain_mm, 1), 'numero');
  cell(row, 'Evaporación [mm]', formatNumber(last.evaporation_mm, 2), 'numero');
  const collection = cell(row, 'Última recolección', collectionText(station.last_collection));
  if (station.last_collection && station.last_collection.outcome !== 'ok')
    collection.classList.add('fallo');
  return row;
}

const SVG = 'http://www.w3.org/2000/svg';

function svg(tag, attributes, text) {
  const e = document.createElementNS(SVG, tag);
  for (const [name, value] of Object.entries(attributes))
    e.setAttribute(name, String(value));
  if (text !== undefined)
    e.textContent = text;
  return e;
}

function niceStep(span) {
  const raw = span / 5;
  const power = 10 ** Math.floor(Math.log10(raw));
  return [1, 2, 5, 10].map((m) => m * power).find((s) => s >= raw);
}

function degreesText(value, positive, negative) {
  const letter = value < 0 ? negative : value > 0 ? positive : '';
  return `${formatNumber(Math.abs(value), Number.isInteger(value) ? 0 : 1)}°${letter ? ` ${letter}` : ''}`;
}

// Latitude against longitude, longitude shortened by the cosine of the latitude so that the shape of the
// network is that of a map.
function drawPositions(placed) {
  const lats = placed.map((p) => p.lat);
  const lons = placed.map((p) => p.lon);
  const pad = 0.1;
  let south = Math.min(...lats);
  let north = Math.max(...lats);
  let west = Math.min(...lons);
  let east = Math.max(...lons);
  const minimum = 0.5;
  if (north - south < minimum) {
    const mid = (north + south) / 2;
    south = mid - minimum / 2;
    north = mid + minimum / 2;
  }
  if (east - west < minimum) {
    const mid = (east + west) / 2;
    west = mid - minimum / 2;
    east = mid + minimum / 2;
  }
  const latPad = (north - south) * pad;
  const lonPad = (east - west) * pad;
  south -= latPad;
  north += latPad;
  west -= lonPad;
  east += lonPad;
  const shrink = Math.max(0.2, Math.cos(((north + south) / 2) * Math.PI / 180));
  const left = 70;
  const top = 20;
  const width = 560;
  const height = Math.min(560, Math.max(240, width * (north - south) / ((east - west) * shrink)));
  const x = (lon) => left + (lon - west) / (east - west) * width;
  const y = (lat) => top + (north - lat) / (north - south) * height;

  const drawing = svg('svg', {
    viewBox: `0 0 ${left + width + 20} ${top + height + 40}`,
    role: 'img',
    'aria-label': 'Posiciones de las estaciones: latitud según longitud',
    class: 'posiciones-svg',
  });
  drawing.append(svg('rect', { x: left, y: top, width, height, class: 'marco' }));
  const latStep = niceStep(north - south);
  for (let v = Math.ceil(south / latStep) * latStep; v <= north; v += latStep) {
    const value = Math.round(v / latStep) * latStep;
    drawing.append(svg('line', { x1: left, x2: left + width, y1: y(value), y2: y(value), class: 'reticula' }));
    drawing.append(svg('text', { x: left - 6, y: y(value) + 4, class: 'eje eje-lat' },
                       degreesText(Number(value.toFixed(6)), 'N', 'S')));
  }
  const lonStep = niceStep(east - west);
  for (let v = Math.ceil(west / lonStep) * lonStep; v <= east; v += lonStep) {
    const value = Math.round(v / lonStep) * lonStep;
    drawing.append(svg('line', { x1: x(value), x2: x(value), y1: top, y2: top + height, class: 'reticula' }));
    drawing.append(svg('text', { x: x(value), y: top + height + 18, class: 'eje eje-lon' },
                       degreesText(Number(value.toFixed(6)), 'E', 'O')));
  }
  for (const p of placed) {
    const link = svg('a', { href: `/estacion/${encodeURIComponent(p.station.serial)}`, class: 'estacion' });
    link.append(svg('title', {}, `${p.station.serial} ${p.station.location || ''}\n` +
                                 `${formatCoordinate(p.lat, 'N', 'S')}, ${formatCoordinate(p.lon, 'E', 'O')}`));
    link.append(svg('circle', { cx: x(p.lon), cy: y(p.lat), r: 6 }));
    const right = x(p.lon) > left + width * 0.7;
    link.append(svg('text', { x: x(p.lon) + (right ? -10 : 10), y: y(p.lat) - 8,
                              class: right ? 'rotulo derecha' : 'rotulo' },
                    p.station.location || p.station.serial));
    drawing.append(link);
  }
  return drawing;
}

function showPositions(stations) {
  const placed = [];
  const unplaced = [];
  for (const station of stations) {
    const lat = parseCoordinate(station.latitude, 'latitude');
    const lon = parseCoordinate(station.longitude, 'longitude');
    if (lat === null || lon === null)
      unplaced.push(station.serial);
    else
      placed.push({ station, lat, lon });
  }
  const section = document.getElementById('posiciones');
  if (placed.length === 0) {
    section.hidden = true;
    return;
  }
  document.getElementById('posiciones-dibujo').replaceChildren(drawPositions(placed));
  const note = document.getElementById('sin-posicion');
  note.hidden = unplaced.length === 0;
  note.textContent = unplaced.length ? `Sin coordenadas legibles: ${unplaced.join(', ')}.` : '';
  section.hidden = false;
}

async function main() {
  const status = document.getElementById('estado');
  let stations;
  try {
    stations = await fetchJson('/api/stations');
  } catch (e) {
    showStatus(status, `No se pudo leer la lista de estaciones. ${e.message}`, true);
    return;
  }
  if (stations.length === 0) {
    showStatus(status, 'El archivo no tiene estaciones todavía.', false);
    return;
  }
  const now = wallNow();
  const table = document.getElementById('estaciones');
  table.tBodies[0].replaceChildren(...stations.map((s) => stationRow(s, now)));
  table.hidden = false;
  const old = stations.filter((s) => {
    const t = parseTime(s.last);
    return t !== null && now - t > OLD_AFTER_S;
  }).length;
  showStatus(status, `${stations.length} ${stations.length === 1 ? 'estación' : 'estaciones'}` +
                     (old ? `; ${old} con datos de más de dos días` : '') + '.', false);
  showPositions(stations);
}

main();
