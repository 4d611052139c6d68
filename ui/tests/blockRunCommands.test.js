// The command table over a chapter of many paragraphs held in runs (built from paragraphs, and
// read from the editor's HTML with a heading and a bold word among them).
import { describeCommandTable, useEditors } from './commandTable'

useEditors()
describeCommandTable(['paragraphs', 'paragraphs html'])
