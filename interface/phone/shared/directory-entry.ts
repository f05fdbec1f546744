/** One colleague of the staff directory. */
export interface DirectoryEntry {
  /** The colleague's name. */
  name: string;
  /** Desk number; the key of the colleague's line state. */
  extension: string;
  /** Second (softphone) number; may be missing or empty. */
  softphone: string;
}
