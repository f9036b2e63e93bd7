// The checks the sign-in form makes before it calls the backend. The backend
// checks again with its own rules (trimming, its own password minimum).
export const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
// The backend's own minimum, counted as it counts: bytes of UTF-8.
export const SIGN_UP_MIN_PASSWORD_BYTES = 8;
const utf8Length = (text) => new TextEncoder().encode(text).length;

// Answers the text key of the first failed check, or null when the form may
// be sent.
export function loginFormError(email, password, registering) {
  if (!email || !password) return 'login.emailPasswordRequired';
  if (!EMAIL_PATTERN.test(email)) return 'login.invalidEmail';
  if (registering && utf8Length(password) < SIGN_UP_MIN_PASSWORD_BYTES) return 'login.passwordTooShort';
  return null;
}
