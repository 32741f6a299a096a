// Routes of a page and of its context, looked up as playwright does: the page's before the
// context's, and the latest match first. A request that no route takes is aborted.
import { globMatcher } from './site.mjs';

export function routeTable() {
  let list = [];
  return {
    add: (pattern, handler) => { list.push({ pattern, match: globMatcher(pattern), handler }); },
    remove: (pattern) => { list = list.filter((r) => r.pattern !== pattern); },
    clear: () => { list = []; },
    find: (url) => list.findLast((r) => r.match(url))?.handler,
  };
}

export async function dispatch(tables, route, request) {
  for (const table of tables) {
    const handler = table.find(request.url());
    if (handler) return handler(route, request);
  }
  return route.abort();
}
