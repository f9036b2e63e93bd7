// The silent update check the windows run after start-up. Until updates can
// be fetched it never finds one.
export async function checkForUpdates({ silent = false } = {}) {
  void silent;
  return null;
}
