import { productWord } from './logo-mark';

/**
 * The wordmark (letter mark, rule and name, cream on a transparent ground, view box 835 × 200), drawn in the page
 * itself: an SVG loaded as an image cannot reach the page's fonts, so its name would fall back to a system serif
 * instead of the heading face the style sheet loads.
 */
export function Wordmark() {
  return (
    <svg class="wordmark" viewBox="0 0 835 200" role="img" aria-label={productWord}>
      <g transform="translate(12 10) scale(.82)" fill="#E8E0CF">
        <path d="M18 28h48l34 112 34-112h48l-66 168h-32z" />
        <path d="M62 212h76v8H62z" />
      </g>
      <path d="M200 40v120" stroke="#E8E0CF" stroke-opacity=".35" stroke-width="2" />
      <text
        x="226"
        y="140"
        fill="#E8E0CF"
        font-size="96"
        font-weight="700"
        textLength="592"
        lengthAdjust="spacingAndGlyphs"
      >
        VESTRALUN
      </text>
    </svg>
  );
}
