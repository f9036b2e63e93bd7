// What the profile page shows of the account: the name, the avatar letter
// and the usage bars.

const beforeAt = (address) => address.split('@')[0];

// The nickname first, else the local part of the profile's address, else of
// the address the window knows; `anonymous` when none of them is given.
export function displayNameFor(profile, email, anonymous) {
  if (profile?.nickname) return profile.nickname;
  if (profile?.email) return beforeAt(profile.email);
  if (email) return beforeAt(email);
  return anonymous;
}

// The first character (a whole code point) in upper case, "U" for no name.
export function avatarLetter(name) {
  const [first] = Array.from(name ?? '');
  return first ? first.toUpperCase() : 'U';
}

export function usagePercent(used, limit, unlimited) {
  if (unlimited || limit === 0) return 0;
  return Math.min(100, (used / limit) * 100);
}

export function usageTone(percent) {
  if (percent >= 80) return 'red';
  if (percent >= 50) return 'yellow';
  return 'green';
}
