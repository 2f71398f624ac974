// A QA lead in a real browser (Debian's chromium, headless, driven by playwright-core): logs in to the
// sandbox server's console, finds the purchase the SDK has just made, and switches the maintenance notice on.
// Usage: node console_flow.mjs BASE_URL ORDER_NUMBER NOTICE [SCREENSHOT.png]; the password comes in
// CORVANE_CONSOLE_PASSWORD. Exits non-zero, saying what it did not see, on any failure.
import { chromium } from 'playwright-core';

const [base, orderNumber, notice, screenshot] = process.argv.slice(2);
const password = process.env.CORVANE_CONSOLE_PASSWORD;
if (!base || !orderNumber || !notice || !password) {
  console.error('usage: CORVANE_CONSOLE_PASSWORD=... node console_flow.mjs BASE_URL ORDER_NUMBER NOTICE [SCREENSHOT]');
  process.exit(2);
}

function expect(condition, what) {
  if (!condition) throw new Error(`expected ${what}`);
}

// Headless as root on a machine without network: no sandbox, no GPU, and none of the browser's own
// connections (updates, sync, QUIC probes), which the closed network would refuse.
const browser = await chromium.launch({
  executablePath: process.env.CORVANE_CHROMIUM || '/usr/bin/chromium',
  headless: true,
  chromiumSandbox: false,
  timeout: 60000,
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
});
try {
  const page = await browser.newPage();
  page.setDefaultTimeout(30000);

  await page.goto(`${base}/console`);
  expect(new URL(page.url()).pathname === '/console/login', 'a visitor to be sent to the log-in page');
  await page.fill('input[name=password]', 'not the password');
  await page.click('button[type=submit]');
  expect((await page.textContent('body')).includes('Wrong password'), 'a wrong password to be refused');

  await page.fill('input[name=password]', password);
  await Promise.all([page.waitForURL(`${base}/console`), page.click('button[type=submit]')]);
  const recent = page.locator('tr', { hasText: orderNumber });
  expect(await recent.count() === 1, `the order ${orderNumber} among the recent orders`);
  expect((await recent.textContent()).includes('paid'), 'the order to be paid');

  await Promise.all([page.waitForURL(`${base}/console/orders`), page.click('nav a[href="/console/orders"]')]);
  const credited = page.locator('tr', { hasText: orderNumber });
  expect(await credited.count() === 1, 'the order on the orders page');
  const cells = await credited.locator('td').allTextContents();
  expect(cells[6] !== '' && cells[7] !== '', `a transaction and a credited amount, got ${JSON.stringify(cells)}`);

  await Promise.all([page.waitForURL(`${base}/console/settings`), page.click('nav a[href="/console/settings"]')]);
  await page.check('input[name=mtn_switch]');
  await page.fill('input[name=mtn_hold]', '90');
  await page.fill('textarea[name=mtn_notice]', notice);
  await Promise.all([page.waitForURL(/\/console\/settings\?saved=1$/),
    page.click('form[action="/console/settings"] button[type=submit]')]);
  expect(await page.isChecked('input[name=mtn_switch]'), 'maintenance to stay on after saving');
  expect(await page.inputValue('textarea[name=mtn_notice]') === notice, 'the saved notice');
  if (screenshot) await page.screenshot({ path: screenshot, fullPage: true });
  console.log(`console: logged in, saw order ${orderNumber} credited, switched maintenance on`);
} finally {
  await browser.close();
}
