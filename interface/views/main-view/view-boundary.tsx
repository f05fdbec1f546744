import { Component, type ComponentChildren } from 'preact';
import { createLogger } from '../../log';

const logger = createLogger('views');

interface ViewBoundaryProps {
  /** What stands in the view's place once it has failed. */
  fallback: ComponentChildren;
  children: ComponentChildren;
}

/**
 * Keeps a view that fails to render (bad stored or received data) from blanking the whole window: the failed view
 * is replaced by its fallback and the rest of the window stays usable. Give it a `key` that changes when the view
 * is switched, so a new view starts afresh.
 */
export class ViewBoundary extends Component<ViewBoundaryProps, { failed: boolean }> {
  override state = { failed: false };

  override componentDidCatch(error: unknown): void {
    logger.error('a view failed to render', error);
    this.setState({ failed: true });
  }

  override render() {
    return this.state.failed ? this.props.fallback : this.props.children;
  }
}
