// Trigger patterns (ECMAScript syntax) as matchers whose work stays bounded on
// any text. A pattern is judged once, when first compiled:
// - no repetition inside a repetition, no alternation or optional part inside a
//   repetition: the browser's own engine, unchanged (its backtracking stays
//   polynomial on such shapes);
// - otherwise (`(a+)+$`, `(a|ab)*c`, `(\w+\s?)+$`: exponential backtracking on
//   a text that almost matches) RE2's linear-time engine (re2js: plain
//   JavaScript, no eval, no WebAssembly), when RE2 reads the pattern the same
//   way;
// - otherwise (such a shape with a back-reference, a look-around or an escape
//   RE2 reads differently) the pattern is refused: `PatternRefusedError`.
// JavaScript cannot interrupt a running match, so the bound comes from choosing
// the engine up front. Compiled patterns are cached. Pure; any thread.
import { RegExpParser, type AST } from '@eslint-community/regexpp';
import { RE2JS } from 're2js';

export interface PatternMatcher {
  test(text: string): boolean;
  /** The text of the first match, or null. */
  firstMatch(text: string): string | null;
}

/** A pattern whose matching could take unbounded time and that no bounded engine reads. */
export class PatternRefusedError extends Error {
  constructor(readonly pattern: string) {
    super(`the pattern "${pattern}" could take too long to match (nested repetition with a back-reference, look-around or an escape only this engine knows)`);
    this.name = 'PatternRefusedError';
  }
}

const parser = new RegExpParser({ ecmaVersion: 2025 });

/** Whether some repetition holds another varying repetition, an alternation or a back-reference. */
export function backtracksExponentially(pattern: string): boolean {
  let ast: AST.Pattern;
  try {
    ast = parser.parsePattern(pattern, 0, pattern.length, { unicode: false });
  } catch {
    return true; // The browser reads it (it compiled) but the parser does not: do not trust it.
  }
  const inAlternatives = (alternatives: AST.Alternative[], repeated: boolean): boolean =>
    (repeated && alternatives.length > 1) || alternatives.some((a) => a.elements.some((e) => inElement(e, repeated)));
  const inElement = (node: AST.Element, repeated: boolean): boolean => {
    switch (node.type) {
      case 'Quantifier':
        if (repeated && node.min !== node.max) return true;
        return inElement(node.element, repeated || node.max > 1);
      case 'Group':
      case 'CapturingGroup':
        return inAlternatives(node.alternatives, repeated);
      case 'Assertion':
        return 'alternatives' in node ? inAlternatives(node.alternatives, repeated) : false;
      case 'Backreference':
        return repeated;
      default:
        return false;
    }
  };
  return inAlternatives(ast.alternatives, false);
}

// Escapes RE2 reads as the browser does (outside them RE2 differs: \p \k \c \Q
// \A \z, back-references \1..., \u... in RE2's syntax).
const SAME_ESCAPES = /^[dDwWsSbBtnrfv0.\\/^$*+?()[\]{}|\-]$/;

function re2ReadsAsBrowser(pattern: string): boolean {
  for (let i = 0; i < pattern.length; i++) {
    if (pattern[i] !== '\\') continue;
    const next = pattern[i + 1] ?? '';
    if (next === 'x' && /^[0-9a-fA-F]{2}$/.test(pattern.slice(i + 2, i + 4))) {
      i += 3;
      continue;
    }
    if (!SAME_ESCAPES.test(next)) return false;
    i++;
  }
  // "\s" and "." differ at the edges (RE2's "\s" is ASCII, its "." matches "\r"): close enough for
  // recognised text, where neither the Unicode spaces nor a lone "\r" occur.
  return true;
}

function nativeMatcher(regex: RegExp): PatternMatcher {
  return {
    test: (text) => regex.test(text),
    firstMatch: (text) => regex.exec(text)?.[0] ?? null,
  };
}

function linearMatcher(pattern: string, caseInsensitive: boolean): PatternMatcher | null {
  if (!re2ReadsAsBrowser(pattern)) return null;
  let re: RE2JS;
  try {
    re = RE2JS.compile(pattern, caseInsensitive ? RE2JS.CASE_INSENSITIVE : 0);
  } catch {
    return null;
  }
  return {
    test: (text) => re.test(text),
    firstMatch: (text) => {
      const m = re.matcher(text);
      return m.find() ? m.group(0) : null;
    },
  };
}

const cache = new Map<string, PatternMatcher | PatternRefusedError>();

/**
 * The matcher of `pattern` (case-insensitive or not), compiled once. Throws the
 * browser's SyntaxError for an invalid pattern, `PatternRefusedError` for one
 * that no bounded engine reads.
 */
export function compilePattern(pattern: string, caseInsensitive: boolean): PatternMatcher {
  const key = (caseInsensitive ? 'i:' : ':') + pattern;
  let entry = cache.get(key);
  if (!entry) {
    const regex = new RegExp(pattern, caseInsensitive ? 'i' : '');
    entry = backtracksExponentially(pattern) ? (linearMatcher(pattern, caseInsensitive) ?? new PatternRefusedError(pattern)) : nativeMatcher(regex);
    if (cache.size > 1000) cache.clear();
    cache.set(key, entry);
  }
  if (entry instanceof PatternRefusedError) throw entry;
  return entry;
}
