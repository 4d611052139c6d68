import vue from 'eslint-plugin-vue'
import unusedExports from './lint/unused-exports.js'

// The interface's lint: the Vue plugin's recommended rules and no unused names. Unused exports
// are found by lint/unused-exports.js, which sees the whole import graph at once.
export default [
  { ignores: ['node_modules/', 'dist/', 'test-results/'] },
  ...vue.configs['flat/recommended'],
  // Templates are written compact (several attributes and short content on one line) by choice.
  vue.configs['no-layout-rules'],
  {
    files: ['**/*.js', '**/*.vue'],
    plugins: { penlark: { rules: { 'no-unused-exports': unusedExports } } },
    rules: {
      'penlark/no-unused-exports': 'error',
      'no-unused-vars': ['error', { ignoreRestSiblings: true }],
      // A form dialog edits the fields of the record its screen hands it; the record stays the screen's.
      'vue/no-mutating-props': ['error', { shallowOnly: true }],
      // The frame's single pieces are named by what they are; none can clash with an HTML element.
      'vue/multi-word-component-names': ['error', { ignores: ['Editor', 'Sidebar'] }],
    },
  },
  {
    // Components in plain modules are mounted roots and test hosts, not component files.
    files: ['**/*.js'],
    rules: { 'vue/one-component-per-file': 'off' },
  },
]
