// Lint rules of the front end: the recommended JavaScript rules and the React hooks rules.
// Formatting is Prettier's: `npm run lint` checks both, `npm run format` rewrites the files.
import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';

export default [
  {ignores: ['dist/', 'node_modules/']},
  js.configs.recommended,
  reactHooks.configs.flat.recommended,
  {
    files: ['**/*.{js,jsx,mjs}'],
    languageOptions: {
      ecmaVersion: 'latest',
      sourceType: 'module',
      parserOptions: {ecmaFeatures: {jsx: true}},
      globals: {...globals.browser},
    },
    rules: {
      // `const {left: _, ...rest} = value` is how a key is left out of a copy.
      'no-unused-vars': ['error', {ignoreRestSiblings: true}],
    },
  },
  {
    // Tests run in Node (Vitest) and read its environment, for example the time zone.
    files: ['src/**/*.test.{js,jsx}', 'src/testing/**'],
    languageOptions: {globals: {...globals.node}},
  },
  {
    files: ['vite.config.js', 'eslint.config.js', 'dev/*.config.js', 'dev/*.mjs'],
    languageOptions: {globals: {...globals.node}},
  },
];
