// How the chapter is drawn, apart from what it is: line boxes for a paragraph of lines, blocks
// far from the view left unlaid, the caret motions the editor makes itself over both, and the
// place in view kept without searching a long paragraph for it (scrollKeeping.js). None
// changes the document, the history or the saved HTML; the tests' plain editor is drawn without them.
import { CaretMotions } from './caretMotions'
import { FarBlocks } from './farBlocks'
import { LineBoxes } from './lineBoxes'
import { ScrollKeeping } from './scrollKeeping'
import './viewForms.css'

export const viewExtensions = () => [LineBoxes, FarBlocks, CaretMotions, ScrollKeeping]
