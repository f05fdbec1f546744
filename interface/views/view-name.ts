/** The main window's current view. */
export type ViewName = 'dialpad' | 'history' | 'settings';
