export { UpdatesSection, type UpdatesSectionProps } from './updates-section';
export { useUpdater } from './use-updater';
