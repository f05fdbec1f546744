// The letter mark travels inside the script so both windows show it before any file request; 200 × 220, cream.
const logoMarkSvg =
  '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 200 220" fill="#E8E0CF">' +
  '<path d="M10 10h52l38 124 38-124h52l-72 180h-36z"/><path d="M64 200h72v10H64z"/></svg>';

export const logoMark = `data:image/svg+xml,${encodeURIComponent(logoMarkSvg)}`;

/** The product word every image carries as its alternative text. */
export const productWord = 'Vestralun';
