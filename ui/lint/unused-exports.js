// A lint rule: every named export of the interface's own modules is imported by the program (the
// screens and what they import), so code kept alive only by its tests is found. An export that
// only tests import (the unit tests, the end-to-end suite, the benchmarks) says so in a comment
// just before it that starts with "For tests" and gives the reason; the mark on an export the
// program imports is reported too, so marks stay true. The rule reads the whole import graph
// once per run, so a name whose last user went away is reported where it is exported.
import fs from 'node:fs'
import path from 'node:path'
import { parseForESLint } from 'vue-eslint-parser'

const ROOT = path.dirname(path.dirname(new URL(import.meta.url).pathname))
const SKIPPED = new Set(['node_modules', 'dist', 'test-results'])
const ALL = '*'
const TEST_FOLDERS = ['tests', 'e2e', 'bench', 'lint']
const TEST_MARK = /^\s*For tests\b/

// Whether a file is a test, a benchmark or the tooling: its imports do not keep code alive.
function isTest(file) {
  const relative = path.relative(ROOT, file)
  const top = relative.split(path.sep)[0]
  return TEST_FOLDERS.includes(top) || /\.(test|spec)\.js$/.test(relative) || /\.config\.js$/.test(relative)
}

function sources(dir, out = []) {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    if (entry.name.startsWith('.') || SKIPPED.has(entry.name)) continue
    const full = path.join(dir, entry.name)
    if (entry.isDirectory()) sources(full, out)
    else if (/\.(js|vue)$/.test(entry.name)) out.push(full)
  }
  return out
}

// The file a relative specifier names, as Vite resolves it; null for a package.
function resolve(from, specifier) {
  if (!specifier.startsWith('.')) return null
  const base = path.resolve(path.dirname(from), specifier)
  for (const candidate of [base, `${base}.js`, `${base}.vue`, path.join(base, 'index.js')]) {
    if (fs.existsSync(candidate) && fs.statSync(candidate).isFile()) return candidate
  }
  return null
}

function children(node) {
  const out = []
  for (const [key, value] of Object.entries(node)) {
    if (key === 'parent' || key === 'tokens' || key === 'comments' || key === 'templateBody') continue
    for (const child of Array.isArray(value) ? value : [value]) {
      if (child && typeof child.type === 'string') out.push(child)
    }
  }
  return out
}

// The names a dynamic import's result is taken apart into: `const { a } = await import(…)` or
// `import(…).then(({ a }) => …)`; every name when it is kept whole.
function dynamicNames(node, parent, grand) {
  const pattern = (p) =>
    p?.type === 'ObjectPattern' && p.properties.every((q) => q.type === 'Property' && !q.computed)
      ? p.properties.map((q) => q.key.name ?? q.key.value)
      : [ALL]
  if (parent?.type === 'AwaitExpression' && grand?.type === 'VariableDeclarator') return pattern(grand.id)
  if (parent?.type === 'MemberExpression' && parent.property.name === 'then' && grand?.type === 'CallExpression') {
    return pattern(grand.arguments[0]?.params?.[0])
  }
  return [ALL]
}

function usesOf(file, used) {
  const code = fs.readFileSync(file, 'utf8')
  const { ast } = parseForESLint(code, { filePath: file, sourceType: 'module', ecmaVersion: 'latest' })
  const add = (specifier, names) => {
    const target = resolve(file, specifier)
    if (!target) return
    if (!used.has(target)) used.set(target, new Set())
    for (const name of names) used.get(target).add(name)
  }
  const visit = (node, parent, grand) => {
    if (node.type === 'ImportDeclaration') {
      add(
        node.source.value,
        node.specifiers.map((s) =>
          s.type === 'ImportDefaultSpecifier' ? 'default' : s.type === 'ImportNamespaceSpecifier' ? ALL : s.imported.name,
        ),
      )
    } else if (node.type === 'ExportNamedDeclaration' && node.source) {
      add(
        node.source.value,
        node.specifiers.map((s) => s.local.name),
      )
    } else if (node.type === 'ExportAllDeclaration') {
      add(node.source.value, [ALL])
    } else if (node.type === 'ImportExpression' && node.source.type === 'Literal') {
      add(node.source.value, dynamicNames(node, parent, grand))
    }
    for (const child of children(node)) visit(child, node, parent)
  }
  visit(ast, null, null)
}

// The names each module's exports are imported by: { program, tests }, each a map from the
// module's file to the set of names.
let graph = null
function usedNames() {
  if (!graph) {
    graph = { program: new Map(), tests: new Map() }
    for (const file of sources(ROOT)) usesOf(file, isTest(file) ? graph.tests : graph.program)
  }
  return graph
}

export default {
  meta: {
    type: 'suggestion',
    docs: { description: 'every export of a module of the interface is imported somewhere' },
    schema: [],
    messages: {
      unused: "'{{name}}' is exported but imported nowhere: drop the export or the code",
      onlyTests:
        "'{{name}}' is imported only by tests: drop it, or say why in a comment before the export starting with \"For tests\"",
      falseMark: "'{{name}}' is marked \"For tests\" but the program imports it: drop the mark",
    },
  },
  create(context) {
    const file = context.filename
    if (!file.startsWith(ROOT + path.sep) || isTest(file)) return {}
    const { program, tests } = usedNames()
    const byProgram = program.get(file) ?? new Set()
    const byTests = tests.get(file) ?? new Set()
    const marked = (node) =>
      context.sourceCode.getCommentsBefore(node).some((comment) => TEST_MARK.test(comment.value))
    const check = (exportNode, node, name) => {
      const inProgram = byProgram.has(ALL) || byProgram.has(name)
      if (inProgram) {
        if (marked(exportNode)) context.report({ node, messageId: 'falseMark', data: { name } })
      } else if (!byTests.has(ALL) && !byTests.has(name)) {
        context.report({ node, messageId: 'unused', data: { name } })
      } else if (!marked(exportNode)) {
        context.report({ node, messageId: 'onlyTests', data: { name } })
      }
    }
    return {
      ExportNamedDeclaration(node) {
        const declaration = node.declaration
        if (declaration?.type === 'VariableDeclaration') {
          for (const d of declaration.declarations) if (d.id.type === 'Identifier') check(node, d.id, d.id.name)
        } else if (declaration?.id) {
          check(node, declaration.id, declaration.id.name)
        }
        for (const s of node.specifiers) check(node, s.exported, s.exported.name)
      },
    }
  },
}
