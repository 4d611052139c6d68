// Number formats and chart options of the statistics screen.
export const TREND_PERIODS = [
  { days: 7, label: '最近7天' },
  { days: 30, label: '最近30天' },
  { days: 90, label: '最近90天' },
  { days: -1, label: '全部' },
]
export const DEFAULT_TREND_DAYS = 30

const GREY = { 50: '#FAFAFA', 100: '#F5F5F5', 200: '#E5E5E5', 400: '#A3A3A3', 500: '#8B8B8B', 800: '#2A2A2A' }

const plain = new Intl.NumberFormat('zh-CN', { useGrouping: false, maximumFractionDigits: 20 })
const oneDecimal = new Intl.NumberFormat('zh-CN', {
  useGrouping: false,
  minimumFractionDigits: 1,
  maximumFractionDigits: 1,
})

// 10000 and more as thousands with one decimal and "k"; less as the plain number.
export function compactNumber(value) {
  const n = Number(value) || 0
  return n >= 10000 ? `${oneDecimal.format(n / 1000)}k` : plain.format(n)
}

// For tests: checked on its own, without a chart.
export function escapeHtml(text) {
  return String(text)
    .replaceAll('&', '&amp;')
    .replaceAll('<', '&lt;')
    .replaceAll('>', '&gt;')
    .replaceAll('"', '&quot;')
    .replaceAll("'", '&#39;')
}

function usablePoints(points) {
  return (Array.isArray(points) ? points : []).filter(
    (p) => p && typeof p.date === 'string' && typeof p.words === 'number' && Number.isFinite(p.words),
  )
}

// For tests: checked on its own, without a chart.
export function trendMaximum(points) {
  const top = Math.max(100, ...points.map((p) => p.words))
  // Times 11 over 10 rather than 1.1, which lands 100 on 110.00000000000001 and rounds up.
  return Math.ceil((top * 11) / 10)
}

function lineSeries(data) {
  return {
    type: 'line',
    smooth: true,
    symbol: 'circle',
    symbolSize: 6,
    data,
    lineStyle: { color: '#5A5A5A', width: 2 },
    itemStyle: { color: '#5A5A5A', borderColor: '#fff', borderWidth: 2 },
    areaStyle: {
      color: {
        type: 'linear',
        x: 0,
        y: 0,
        x2: 0,
        y2: 1,
        colorStops: [
          { offset: 0, color: 'rgba(90, 90, 90, 0.15)' },
          { offset: 1, color: 'rgba(90, 90, 90, 0.02)' },
        ],
      },
    },
  }
}

const GRID = { left: 60, right: 30, bottom: 40, top: 30, containLabel: true }

function xAxis(categories, rotate) {
  return {
    type: 'category',
    data: categories,
    boundaryGap: false,
    axisLine: { lineStyle: { color: GREY[200] } },
    axisLabel: { color: GREY[500], fontSize: 11, rotate },
  }
}

function yAxis(max, formatter) {
  return {
    type: 'value',
    max,
    axisLine: { show: false },
    axisLabel: { color: GREY[500], ...(formatter ? { formatter } : {}) },
    splitLine: { lineStyle: { color: GREY[100], type: 'dashed' } },
  }
}

// The whole option of the word-count trend; set with notMerge so a previous one leaves nothing.
export function trendOption(rawPoints) {
  const points = usablePoints(rawPoints)
  if (points.length === 0) {
    return {
      grid: GRID,
      xAxis: xAxis([], 0),
      yAxis: yAxis(100),
      title: {
        text: '暂无数据',
        left: 'center',
        top: 'middle',
        textStyle: { color: GREY[400], fontSize: 14 },
      },
      series: [lineSeries([])],
    }
  }
  return {
    grid: GRID,
    tooltip: {
      trigger: 'axis',
      backgroundColor: GREY[800],
      textStyle: { color: GREY[50] },
      formatter(params) {
        const p = Array.isArray(params) ? params[0] : params
        if (!p) return ''
        return `${escapeHtml(p.name)}<br/>字数: <b>${escapeHtml(compactAxisValue(p.value, false))}</b>`
      },
    },
    xAxis: xAxis(
      points.map((p) => p.date),
      points.length > 10 ? 30 : 0,
    ),
    yAxis: yAxis(trendMaximum(points), (v) => compactAxisValue(v, true)),
    series: [lineSeries(points.map((p) => p.words))],
  }
}

function compactAxisValue(value, compact) {
  return compact ? compactNumber(value) : plain.format(Number(value) || 0)
}

// For tests: checked on its own, without a chart.
export const RANK_COLOURS = [
  { rank: '#FFD700', bar: '#FFD700' },
  { rank: '#C0C0C0', bar: '#C0C0C0' },
  { rank: '#CD7F32', bar: '#CD7F32', rankDark: '#D0873E' },
]
const OTHER_RANK = { rank: '#8B8B8B', bar: '#5A5A5A', rankDark: '#979797' }

// The overview's value colours; `dark` for the dark ground.
export const OVERVIEW_INKS = {
  grey: { color: '#5A5A5A', dark: '#9A9A9A' },
  green: { color: '#6B9B7A', dark: '#80A98D' },
  gold: { color: '#C9A227', dark: '#C9A227' },
  red: { color: '#C94B4B', dark: '#DA8585' },
}

export function frequencyRows(entries) {
  const list = (Array.isArray(entries) ? entries : []).slice(0, 10)
  const top = list[0]?.appearanceCount || 0
  return list.map((entry, i) => ({
    ...entry,
    rank: i + 1,
    colours: RANK_COLOURS[i] ?? OTHER_RANK,
    percent: top > 0 ? (entry.appearanceCount / top) * 100 : 0,
  }))
}
