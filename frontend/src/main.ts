import { mount } from 'svelte';
// The docking component's own sheet comes first, so that ours can restyle it.
import 'dockview-core/dist/styles/dockview.css';
import './styles/fonts.css';
import './styles/app.css';
import './styles/workspace.css';
import App from './App.svelte';

const target = document.getElementById('app');
if (target) mount(App, { target });
