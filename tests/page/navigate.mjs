// Loading another document in a page that openPage made, with the same init scripts, which is
// much quicker than a fresh context per case. The page's own route for `url` takes
// precedence over what its context serves.
export async function navigate(page, url, html) {
  await page.unrouteAll();
  await page.route(url, (route) => route.fulfill({ status: 200, contentType: 'text/html', body: html }));
  await page.goto(url);
}
