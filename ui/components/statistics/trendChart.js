// The chart library with only what the trend chart draws, rendered as SVG so the page can be
// read back by tests and screen readers.
import * as echarts from 'echarts/core'
import { LineChart } from 'echarts/charts'
import { GridComponent, TitleComponent, TooltipComponent } from 'echarts/components'
import { SVGRenderer } from 'echarts/renderers'
import { registerInkTheme } from './inkTheme'

echarts.use([LineChart, GridComponent, TitleComponent, TooltipComponent, SVGRenderer])

export function makeTrendChart(element) {
  registerInkTheme()
  return echarts.init(element, 'ink', { renderer: 'svg' })
}
