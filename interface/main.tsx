import { render } from 'preact';
import './assets/style.css';
import { insideShell, windowLabel } from './bridge';
import { IncomingPopup } from './views/incoming';
import { MainView } from './views/main-view';
import { beginSignIn } from './views/sign-in/use-sign-in';

const root = document.getElementById('root');
if (!root) throw new Error('the page has no #root element');

// The incoming-call window loads this same page; a plain browser is always the main window.
const isPopupWindow = insideShell && windowLabel === 'incoming';
// The main window's sign-in starts before its first drawing: the shell's sign-in window works meanwhile.
if (!isPopupWindow) beginSignIn();
render(isPopupWindow ? <IncomingPopup /> : <MainView />, root);
