// The command table over a chapter stored a paragraph a line (as paragraphs, and as HTML with
// a heading and a bold word among them).
import { describeCommandTable } from './commandTable'

describeCommandTable(['paragraphs', 'paragraphs html'])
