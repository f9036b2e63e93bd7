// The checks the sign-in form makes before it calls the backend. The backend
// checks again with its own rules (trimming, its own password minimum).
export const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
export const SIGN_UP_MIN_PASSWORD = 6;

// Answers the text key of the first failed check, or null when the form may
// be sent. The password length counts UTF-16 code units, as the field does.
export function loginFormError(email, password, registering) {
  if (!email || !password) return 'login.emailPasswordRequired';
  if (!EMAIL_PATTERN.test(email)) return 'login.invalidEmail';
  if (registering && password.length < SIGN_UP_MIN_PASSWORD) return 'login.passwordTooShort';
  return null;
}
