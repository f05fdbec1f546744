import { render } from 'preact';
import './assets/style.css';
import { windowLabel } from './bridge';
import { Placeholder } from './views/placeholder';

const root = document.getElementById('root');
if (!root) throw new Error('the page has no #root element');
render(<Placeholder label={windowLabel} />, root);
