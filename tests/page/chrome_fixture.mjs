// Pages and readers shared by the chrome-script tests.

// An editor-like page: a tab strip whose tabs are [title, {active, unsaved}] pairs, and the
// editor's own library button unless `libraryButton` is false.
export function editorPage({ tabs = [], libraryButton = true, extra = '' } = {}) {
  const tabHtml = tabs.map(([title, { active = false, unsaved = false } = {}]) => {
    const cls = `tab max-w-[220px] px-2${active ? ' bg-bg-emphasis' : ' text-fg-muted'}`;
    const titleAttr = title === null ? '' : ` title="${title}"`;
    return `<div class="${cls}"${titleAttr}>${title ?? ''}${unsaved ? '<span title="Unsaved">*</span>' : ''}</div>`;
  }).join('');
  return `<!doctype html><html><head><title>Editor</title></head><body style="margin:0;min-height:100vh">
<div data-tracel-tabs-bar style="position:absolute;top:200px;left:0">${tabHtml}</div>
${libraryButton ? '<button id="editor-lib" title="Shapes & icons" style="position:absolute;top:300px;left:10px">Library</button>' : ''}
${extra}
</body></html>`;
}

// What the brand widget shows.
export function brandState(page) {
  return page.evaluate(() => {
    const brand = document.getElementById('__ot_brand__');
    if (!brand) return null;
    const dot = brand.querySelector('.dot');
    return {
      name: brand.querySelector('.name').textContent,
      dirty: brand.classList.contains('is-dirty'),
      dotShown: getComputedStyle(dot).display !== 'none',
    };
  });
}

export function saved(page, path) {
  return page.evaluate((p) => {
    document.dispatchEvent(new CustomEvent('ot:saved', { detail: p === undefined ? undefined : { path: p } }));
  }, path);
}

// Centre of the first element matching `selector`, in viewport coordinates.
export async function centre(page, selector) {
  const box = await page.locator(selector).first().boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}
