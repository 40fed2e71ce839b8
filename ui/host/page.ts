// The page's own document. A reload stays within the app's origin, which the
// host lets through; it sends no request.
export function reloadPage(): void {
  window.location.reload();
}
