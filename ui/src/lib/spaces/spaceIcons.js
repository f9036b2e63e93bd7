// The sixteen icons a Space can carry. The ids and emoji are stored with the
// Space; the labels are fixed and not translated. Icons without paths are
// drawn from circles and rectangles by SpaceIcon.

export const DEFAULT_SPACE_ICON = 'spark';

export const spaceIcons = [
  { id: 'mail', label: 'Mail', emoji: '📧', paths: ['M4 6h16a1 1 0 0 1 1 1v10a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1z', 'm3 7 9 6 9-6'] },
  { id: 'chat', label: 'Chat', emoji: '💬', paths: ['M21 12a8 8 0 0 1-11.6 7.1L4 20l1-4.4A8 8 0 1 1 21 12z'] },
  { id: 'notes', label: 'Notes', emoji: '📝', paths: ['M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z', 'M14 3v5h5', 'M9 13h6', 'M9 17h4'] },
  { id: 'code', label: 'Code', emoji: '💻', paths: ['M5 5h14a1 1 0 0 1 1 1v9H4V6a1 1 0 0 1 1-1z', 'M2 19h20'] },
  { id: 'focus', label: 'Focus', emoji: '🎯', paths: [] },
  { id: 'launch', label: 'Launch', emoji: '🚀', paths: ['M5 19c0-3 1-5 3-6l3 3c-1 2-3 3-6 3z', 'M9 13c2-5 6-9 12-10-1 6-5 10-10 12', 'M15 9h.01'] },
  { id: 'spark', label: 'Spark', emoji: '⚡', paths: ['M13 2 4 14h7l-1 8 9-12h-7z'] },
  { id: 'flame', label: 'Flame', emoji: '🔥', paths: ['M12 22c4 0 7-3 7-7 0-4-3-6-4-10-2 2-3 4-3 6-1-1-2-2-2-4-2 2-5 5-5 8 0 4 3 7 7 7z', 'M12 22c-2 0-3-1.5-3-3.5S11 15 12 13c1 2 3 3.5 3 5.5S14 22 12 22z'] },
  { id: 'palette', label: 'Palette', emoji: '🎨', paths: [] },
  { id: 'music', label: 'Music', emoji: '🎵', paths: [] },
  { id: 'briefcase', label: 'Work', emoji: '💼', paths: [] },
  { id: 'home', label: 'Home', emoji: '🏠', paths: ['m3 10 9-7 9 7v10a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1z', 'M10 21v-6h4v6'] },
  { id: 'star', label: 'Star', emoji: '🌟', paths: ['m12 2 3.1 6.3 6.9 1-5 4.9 1.2 6.8L12 17.8 5.8 21l1.2-6.8-5-4.9 6.9-1z'] },
  { id: 'lightbulb', label: 'Idea', emoji: '💡', paths: ['M9 18h6', 'M10 21h4', 'M12 3a6 6 0 0 0-4 10.5c.8.8 1 1.5 1 2.5h6c0-1 .2-1.7 1-2.5A6 6 0 0 0 12 3z'] },
  { id: 'camera', label: 'Camera', emoji: '📸', paths: [] },
  { id: 'coffee', label: 'Coffee', emoji: '☕', paths: ['M4 8h12v6a5 5 0 0 1-5 5H9a5 5 0 0 1-5-5z', 'M16 10h2a2 2 0 0 1 0 4h-2', 'M3 22h16', 'M8 2v3', 'M12 2v3'] },
];

const BY_ID = new Map(spaceIcons.map((icon) => [icon.id, icon]));

export function findSpaceIcon(id) {
  return BY_ID.get(id) ?? BY_ID.get(DEFAULT_SPACE_ICON);
}

// A Space stored with an emoji but no known icon id still gets its icon.
export function resolveSpaceIconId(icon, emoji) {
  if (BY_ID.has(icon)) return icon;
  return spaceIcons.find((entry) => entry.emoji === emoji)?.id ?? DEFAULT_SPACE_ICON;
}

export function spaceIconEmoji(id) {
  return findSpaceIcon(id).emoji;
}
