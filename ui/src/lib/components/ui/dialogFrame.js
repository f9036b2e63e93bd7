// The one look of every modal dialog: a layer over the whole window with the
// same scrim, and a panel with the same corners and shadow. Each dialog keeps
// its own rules for closing (which clicks and keys close it).
//
// `!m-0`: a layer placed inside a page's spaced column (`space-y-*`) would
// otherwise take the column's margin and leave an undimmed strip on top.
export const DIALOG_LAYER = 'fixed inset-0 !m-0 flex items-center justify-center p-4';
export const DIALOG_SCRIM = 'bg-black/60';
export const DIALOG_PANEL = 'rounded-2xl border bg-card text-card-foreground shadow-lg';
