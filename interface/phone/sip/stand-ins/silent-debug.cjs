// Stands in for the `debug` package inside the SIP library, which loads it with require() and calls the result.
// That package writes nothing unless a page sets localStorage.debug, which this program never does, so the
// library's own start-up line ends here at no cost (its modules log through silent-sip-logger.cjs).
function createDebug() {
  const log = () => {};
  log.enabled = false;
  log.log = () => {};
  return log;
}
createDebug.default = createDebug;
createDebug.enable = () => {};
createDebug.disable = () => '';
createDebug.enabled = () => false;

module.exports = createDebug;
