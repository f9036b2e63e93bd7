import { clsx } from 'clsx';
import { twMerge } from 'tailwind-merge';

// Joins class values (strings, arrays, objects of flags) and lets a later
// Tailwind class replace an earlier one of the same group, so a caller's
// classes win over a component's defaults.
export function mergeClasses(...values) {
  return twMerge(clsx(values));
}
