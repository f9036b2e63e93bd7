// Console logging with one line per message: time, level and module in
// brackets, then the message; further values follow as their own arguments.

const LEVELS = { debug: 0, info: 1, warn: 2, error: 3 };
const MIN_LEVEL = LEVELS.info;

function write(level, module, message, values) {
  if (LEVELS[level] < MIN_LEVEL) return;
  const line = `[${new Date().toISOString()}] [${level.toUpperCase()}] [${module}] ${message}`;
  console[level](line, ...values);
}

export const logger = {
  debug: (module, message, ...values) => write('debug', module, message, values),
  info: (module, message, ...values) => write('info', module, message, values),
  warn: (module, message, ...values) => write('warn', module, message, values),
  error: (module, message, ...values) => write('error', module, message, values),
};

export function logError(module, message, cause) {
  if (cause instanceof Error) {
    logger.error(module, `${message}: ${cause.message}`, cause.stack);
  } else {
    logger.error(module, message, cause);
  }
}
