import { afterEach, describe, expect, it, vi } from 'vitest';
import { logError, logger } from '../src/lib/logger.js';

afterEach(() => vi.restoreAllMocks());

const LINE = /^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z\] \[(\w+)\] \[(\w+)\] (.*)$/;

describe('logger', () => {
  it.each(['info', 'warn', 'error'])('writes %s as one line to its console method', (level) => {
    const spy = vi.spyOn(console, level).mockImplementation(() => {});
    logger[level]('App', 'hello world', { a: 1 }, 2);
    expect(spy).toHaveBeenCalledTimes(1);
    const [line, ...rest] = spy.mock.calls[0];
    expect(line.match(LINE).slice(1)).toEqual([level.toUpperCase(), 'App', 'hello world']);
    expect(rest).toEqual([{ a: 1 }, 2]);
  });

  it('drops debug messages', () => {
    const spies = ['debug', 'log', 'info'].map((name) => vi.spyOn(console, name).mockImplementation(() => {}));
    logger.debug('App', 'noise');
    for (const spy of spies) expect(spy).not.toHaveBeenCalled();
  });

  it('logError adds an error cause to the message and passes its stack', () => {
    const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
    const cause = new Error('boom');
    logError('Settings', 'Failed to save', cause);
    const [line, stack] = spy.mock.calls[0];
    expect(line.match(LINE).slice(1)).toEqual(['ERROR', 'Settings', 'Failed to save: boom']);
    expect(stack).toBe(cause.stack);
  });

  it('logError passes any other cause as a further value', () => {
    const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
    logError('History', 'Failed to load', 'disk full');
    const [line, cause] = spy.mock.calls[0];
    expect(line.match(LINE)[3]).toBe('Failed to load');
    expect(cause).toBe('disk full');
  });
});
