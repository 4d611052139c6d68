// How the chapter is drawn, apart from what it is: line boxes for a paragraph of lines, the
// caret motions the editor makes itself over them, and the
// place in view kept without searching a long paragraph for it (scrollKeeping.js). None
// changes the document, the history or the saved HTML; the tests' plain editor is drawn without them.
import { CaretMotions } from './caretMotions'
import { LineBoxes } from './lineBoxes'
import { ScrollKeeping } from './scrollKeeping'
import './viewForms.css'

export const viewExtensions = () => [LineBoxes, CaretMotions, ScrollKeeping]
