import { render } from 'preact';
import './assets/style.css';
import { insideShell, windowLabel } from './bridge';
import { IncomingPopup } from './views/incoming';
import { MainView } from './views/main-view';

const root = document.getElementById('root');
if (!root) throw new Error('the page has no #root element');

// The incoming-call window loads this same page; a plain browser is always the main window.
const isPopupWindow = insideShell && windowLabel === 'incoming';
render(isPopupWindow ? <IncomingPopup /> : <MainView />, root);
