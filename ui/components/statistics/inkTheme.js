// The "ink" chart theme, registered once before the first chart is made.
import * as echarts from 'echarts/core'

const GREY = {
  50: '#FAFAFA',
  100: '#F5F5F5',
  200: '#E5E5E5',
  300: '#D4D4D4',
  400: '#A3A3A3',
  500: '#8B8B8B',
  600: '#5A5A5A',
  700: '#3A3A3A',
  800: '#2A2A2A',
}
const PRIMARY = '#5A5A5A'

const axis = (dashed) => ({
  axisLine: { lineStyle: { color: GREY[200] } },
  axisTick: { lineStyle: { color: GREY[200] } },
  axisLabel: { color: GREY[500] },
  splitLine: { lineStyle: { color: GREY[100], type: dashed ? 'dashed' : 'solid' } },
})

const INK_THEME = {
  color: ['#5A5A5A', '#8B8B8B', '#C94B4B', '#6B9B7A', '#C9A227', '#BCBCBC', '#D4D4D4'],
  backgroundColor: 'transparent',
  textStyle: {
    fontFamily: '"Source Han Serif SC", "Noto Serif SC", STSong, serif',
    fontSize: 14,
    color: GREY[700],
  },
  title: {
    textStyle: { color: GREY[800], fontWeight: 600, fontSize: 18 },
    subtextStyle: { color: GREY[500], fontSize: 12 },
  },
  legend: { textStyle: { color: GREY[600] }, inactiveColor: GREY[300] },
  categoryAxis: axis(false),
  valueAxis: axis(true),
  tooltip: {
    backgroundColor: GREY[800],
    borderColor: GREY[700],
    borderWidth: 0,
    padding: [12, 16],
    textStyle: { color: GREY[50] },
    extraCssText: 'border-radius: 8px; box-shadow: 0 4px 12px rgba(0,0,0,0.15);',
  },
  toolbox: {
    iconStyle: { borderColor: GREY[500] },
    emphasis: { iconStyle: { borderColor: PRIMARY } },
  },
  dataZoom: {
    borderColor: GREY[200],
    textStyle: { color: GREY[500] },
    handleStyle: { color: GREY[300] },
    dataBackground: { lineStyle: { color: GREY[200] }, areaStyle: { color: GREY[100] } },
    selectedDataBackground: { lineStyle: { color: PRIMARY }, areaStyle: { color: PRIMARY } },
  },
  grid: { left: '3%', right: '4%', bottom: '3%', top: '10%', containLabel: true },
}

let registered = false
export function registerInkTheme() {
  if (registered) return
  echarts.registerTheme('ink', INK_THEME)
  registered = true
}
