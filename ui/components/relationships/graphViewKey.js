// The graph's view state that its nodes and edges read (graphView.js): which of them are out of view.
export const GRAPH_VIEW = Symbol('graph view')
